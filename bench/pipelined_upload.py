#!/usr/bin/env python3
"""The pipelining peer of the upload benchmark: up to DEPTH APPEND commands in flight on each connection, replies
matched by tag. Literals are non-synchronizing when the server allows it (LITERAL+, or LITERAL- up to 4,096 bytes);
otherwise each waits for the server's "+" while earlier commands' replies keep arriving. With --batch N and a server
that announces MULTIAPPEND, one command carries up to N messages; with --connections N, N processes share the files
(each takes every Nth). Prints {"messages", "bytes", "seconds"} as JSON."""
import argparse
import multiprocessing
import email.utils
import imaplib
import json
import pathlib
import socket
import ssl
import time


def internal_date(raw):
    for line in raw.split(b"\r\n\r\n", 1)[0].split(b"\r\n"):
        if line.lower().startswith(b"date:"):
            parsed = email.utils.parsedate_to_datetime(line[5:].strip().decode("ascii", "replace"))
            return imaplib.Time2Internaldate(parsed).encode("ascii")
    raise SystemExit("a message without a Date header")


def quoted(text):
    return b'"' + text.replace("\\", "\\\\").replace('"', '\\"').encode("utf-8") + b'"'


class Session:
    def __init__(self, port, ca_file):
        context = ssl.create_default_context(cafile=ca_file)
        raw = socket.create_connection(("127.0.0.1", port))
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock = context.wrap_socket(raw, server_hostname="127.0.0.1")
        self.reader = self.sock.makefile("rb")
        self.capabilities = set()
        self.pending = {}
        self.serial = 0
        self.reader.readline()  # greeting

    def tag(self):
        self.serial += 1
        return b"p%d" % self.serial

    def read_line(self):
        """One server line; tagged replies settle their command, untagged CAPABILITY is remembered."""
        line = self.reader.readline()
        if not line:
            raise SystemExit("the server closed the connection")
        if line.startswith(b"* CAPABILITY ") or b"[CAPABILITY " in line:
            start = line.index(b"CAPABILITY ") + len(b"CAPABILITY ")
            self.capabilities.update(line[start:].rstrip(b"]\r\n").split())
        elif not line.startswith((b"*", b"+")):
            tag, status = line.split(b" ", 2)[:2]
            name = self.pending.pop(tag, None)
            if status != b"OK":
                raise SystemExit(f"refused: {name}: {line!r}")
        return line

    def command(self, text):
        tag = self.tag()
        self.pending[tag] = text
        self.sock.sendall(tag + b" " + text + b"\r\n")
        while tag in self.pending:
            self.read_line()

    def append(self, mailbox, raw, name, plus):
        tag = self.tag()
        self.pending[tag] = name
        head = tag + b" APPEND " + quoted(mailbox) + b" " + internal_date(raw) + b" {%d%s}\r\n" % (
            len(raw), b"+" if plus else b"")
        if plus:
            self.sock.sendall(head + raw + b"\r\n")
            return
        self.sock.sendall(head)
        while not self.read_line().startswith(b"+"):
            pass
        self.sock.sendall(raw + b"\r\n")


    def multi_append(self, mailbox, raws):
        """One MULTIAPPEND command of several messages, with non-synchronizing literals."""
        tag = self.tag()
        self.pending[tag] = "a batch"
        parts = [tag + b" APPEND " + quoted(mailbox)]
        for raw in raws:
            parts.append(b" " + internal_date(raw) + b" {%d+}\r\n" % len(raw) + raw)
        self.sock.sendall(b"".join(parts) + b"\r\n")


def upload(args, files):
    """One connection's share; its bytes."""
    session = Session(int(args.port), args.ca_file)
    session.command(b"CAPABILITY")
    session.command(b"LOGIN " + quoted(args.user) + b" " + quoted(args.password))
    plus = b"LITERAL+" in session.capabilities
    minus = b"LITERAL-" in session.capabilities
    batch = args.batch if plus and b"MULTIAPPEND" in session.capabilities else 1
    total = 0
    for start in range(0, len(files), batch):
        raws = [path.read_bytes() for path in files[start:start + batch]]
        total += sum(len(raw) for raw in raws)
        while len(session.pending) >= args.depth:
            session.read_line()
        if len(raws) > 1:
            session.multi_append(args.mailbox, raws)
        else:
            session.append(args.mailbox, raws[0], files[start].name, plus or (minus and len(raws[0]) <= 4096))
    while session.pending:
        session.read_line()
    session.command(b"LOGOUT")
    return total


def main():
    parser = argparse.ArgumentParser()
    for name in ("port", "ca_file", "user", "password", "mailbox", "folder"):
        parser.add_argument(name)
    parser.add_argument("--depth", type=int, default=64)
    parser.add_argument("--batch", type=int, default=1)
    parser.add_argument("--connections", type=int, default=1)
    args = parser.parse_args()
    files = sorted(pathlib.Path(args.folder).glob("*.eml"))
    started = time.monotonic()
    if args.connections == 1:
        total = upload(args, files)
    else:
        with multiprocessing.Pool(args.connections) as pool:
            shares = [files[i::args.connections] for i in range(args.connections)]
            total = sum(pool.starmap(upload, [(args, share) for share in shares]))
    print(json.dumps({"messages": len(files), "bytes": total, "seconds": time.monotonic() - started}))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The pipelining peer of the upload benchmark: one connection, up to DEPTH APPEND commands in flight, replies
matched by tag. Literals are non-synchronizing when the server allows it (LITERAL+, or LITERAL- up to 4,096 bytes);
otherwise each waits for the server's "+" while earlier commands' replies keep arriving. Prints {"messages", "bytes", "seconds"} as JSON."""
import argparse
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


def main():
    parser = argparse.ArgumentParser()
    for name in ("port", "ca_file", "user", "password", "mailbox", "folder"):
        parser.add_argument(name)
    parser.add_argument("--depth", type=int, default=64)
    args = parser.parse_args()
    files = sorted(pathlib.Path(args.folder).glob("*.eml"))
    started = time.monotonic()
    session = Session(int(args.port), args.ca_file)
    session.command(b"CAPABILITY")
    session.command(b"LOGIN " + quoted(args.user) + b" " + quoted(args.password))
    plus = b"LITERAL+" in session.capabilities
    minus = b"LITERAL-" in session.capabilities
    total = 0
    for path in files:
        raw = path.read_bytes()
        total += len(raw)
        while len(session.pending) >= args.depth:
            session.read_line()
        session.append(args.mailbox, raw, path.name, plus or (minus and len(raw) <= 4096))
    while session.pending:
        session.read_line()
    session.command(b"LOGOUT")
    print(json.dumps({"messages": len(files), "bytes": total, "seconds": time.monotonic() - started}))


if __name__ == "__main__":
    main()

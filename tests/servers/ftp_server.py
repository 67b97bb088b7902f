#!/usr/bin/env python3
"""Throwaway FTP server (pyftpdlib) on 127.0.0.1 for integration tests.

  ftp_server.py start --state DIR --user NAME:PASSWORD [options]
      Makes DIR/home with private/docomo/mail/export in it, starts the server on a free port, waits for the
      220 greeting and prints one JSON line: {"port", "pid", "home", "log_file"}. The user sees the home as "/".
  ftp_server.py stop --state DIR
      Stops the server started in DIR (if still running), waits until it is gone, prints {"stopped": PID}.

Options of start: --passive-ports LO-HI, --no-mlsd (no MLSD/MLST, so FEAT has no MLST line and lists come from
LIST), --dos-list (LIST answers in the DOS/IIS style), --owner-pid PID (the server ends when that process ends
without stopping it: a crashed test). Errors go to stderr with exit code 1.
"""

import argparse
import json
import logging
import os
import select
import signal
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

START_TIMEOUT_S = 10.0
STOP_TIMEOUT_S = 10.0
PORT_ATTEMPTS = 5
EXPORT_DIR = Path("private/docomo/mail/export")
# Debian's python3-pyftpdlib lives in the system interpreter, which the caller's python3 need not be.
SERVER_PYTHON = "/usr/bin/python3"


class ServerError(Exception):
    """A failure to report on stderr with exit code 1."""


class StatePaths:
    def __init__(self, state_dir):
        self.root = Path(state_dir).resolve()
        self.home = self.root / "home"
        self.log = self.root / "ftp.log"
        self.info = self.root / "server.json"


def parse_user(text):
    name, sep, password = text.partition(":")
    if not sep or not name:
        raise argparse.ArgumentTypeError("expected NAME:PASSWORD")
    return name, password


def parse_range(text):
    low, sep, high = text.partition("-")
    if not sep or not low.isdigit() or not high.isdigit() or int(low) > int(high):
        raise argparse.ArgumentTypeError("expected LO-HI")
    return int(low), int(high)


# --- the server process -------------------------------------------------------------------------------------

def dos_lines(fs, basedir, listing):
    """LIST lines as an IIS server in its DOS style writes them."""
    for name in listing:
        try:
            st = os.stat(os.path.join(basedir, name))
        except OSError:
            continue
        stamp = time.strftime("%m-%d-%y  %I:%M%p", time.gmtime(st.st_mtime))
        size = "<DIR>         " if os.path.isdir(os.path.join(basedir, name)) else f"{st.st_size:>14}"
        line = f"{stamp}       {size} {name}\r\n"
        yield line.encode("utf8", fs.cmd_channel.unicode_errors)


def watch_owner(owner_pid):
    """Ends the server when the test process is gone; its sockets close with it."""
    owner_fd = os.pidfd_open(owner_pid)
    select.select([owner_fd], [], [])
    os._exit(0)


def serve(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    paths = StatePaths(args.state)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user[0], args.user[1], str(paths.home), perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    Handler.auth_failed_timeout = 0  # a wrong password is answered at once
    Handler.use_gmt_times = True
    Handler.unicode_errors = "surrogateescape"  # raw-byte names both ways
    if args.passive_ports:
        Handler.passive_ports = range(args.passive_ports[0], args.passive_ports[1] + 1)
    if args.no_mlsd:
        # FEAT announces MLST only while one of the two is in the command table.
        Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}
    if args.dos_list:
        class DosFS(AbstractedFS):
            def format_list(self, basedir, listing, ignore_err=True):
                return dos_lines(self, basedir, listing)

        Handler.abstracted_fs = DosFS

    logging.basicConfig(filename=str(paths.log), level=logging.INFO)
    server = FTPServer(("127.0.0.1", args.port), Handler)
    if args.owner_pid is not None:
        threading.Thread(target=watch_owner, args=(args.owner_pid,), daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server.serve_forever()


# --- start and stop -------------------------------------------------------------------------------------------

def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def greets(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as conn:
            return conn.recv(1024).startswith(b"220")
    except OSError:
        return False


def launch(args, paths, port):
    """The server's Popen once it greets; None when it ended (the port was taken meanwhile)."""
    argv = [SERVER_PYTHON, __file__, "serve", "--state", str(paths.root), "--port", str(port),
            "--user", f"{args.user[0]}:{args.user[1]}"]
    if args.passive_ports:
        argv += ["--passive-ports", f"{args.passive_ports[0]}-{args.passive_ports[1]}"]
    if args.no_mlsd:
        argv.append("--no-mlsd")
    if args.dos_list:
        argv.append("--dos-list")
    if args.owner_pid is not None:
        argv += ["--owner-pid", str(args.owner_pid)]
    with open(paths.root / "server.out", "ab") as out:
        server = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                  start_new_session=True)
    paths.info.write_text(json.dumps({"port": port, "pid": server.pid, "home": str(paths.home),
                                      "log_file": str(paths.log)}))
    deadline = time.monotonic() + START_TIMEOUT_S
    while time.monotonic() < deadline:
        if server.poll() is not None:
            return None
        if greets(port):
            return server
        time.sleep(0.02)
    stop_server(server.pid)
    raise ServerError(f"the FTP server did not greet on port {port} within {START_TIMEOUT_S:.0f} s")


def stop_server(pid):
    try:
        pid_fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    if not select.select([pid_fd], [], [], STOP_TIMEOUT_S)[0]:
        os.kill(pid, signal.SIGKILL)
        select.select([pid_fd], [], [], STOP_TIMEOUT_S)
    os.close(pid_fd)


def command_start(args):
    paths = StatePaths(args.state)
    paths.root.mkdir(parents=True, exist_ok=True)
    if paths.info.exists():
        raise ServerError(f"{paths.root} already holds a server; use a fresh state folder")
    (paths.home / EXPORT_DIR).mkdir(parents=True)
    if args.owner_pid is not None:
        try:
            os.close(os.pidfd_open(args.owner_pid))
        except ProcessLookupError:
            raise ServerError(f"owner process {args.owner_pid} is gone")
    for _ in range(PORT_ATTEMPTS):
        if launch(args, paths, free_port()) is not None:
            break
    else:
        raise ServerError(f"no free port after {PORT_ATTEMPTS} attempts\n"
                          + (paths.root / "server.out").read_text(errors="replace"))
    print(paths.info.read_text(), flush=True)


def command_stop(args):
    paths = StatePaths(args.state)
    pid = json.loads(paths.info.read_text())["pid"] if paths.info.exists() else None
    if pid is not None:
        stop_server(pid)
    print(json.dumps({"stopped": pid}), flush=True)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Throwaway FTP server for tests.")
    commands = parser.add_subparsers(dest="command", required=True)
    for name, handler in (("start", command_start), ("serve", serve)):
        sub = commands.add_parser(name)
        sub.add_argument("--state", required=True)
        sub.add_argument("--user", required=True, type=parse_user, metavar="NAME:PASSWORD")
        sub.add_argument("--passive-ports", type=parse_range, metavar="LO-HI")
        sub.add_argument("--no-mlsd", action="store_true", help="LIST only: no MLSD/MLST")
        sub.add_argument("--dos-list", action="store_true", help="DOS-style LIST lines")
        sub.add_argument("--owner-pid", type=int, metavar="PID", help="stop the server when this process ends")
        sub.set_defaults(handler=handler)
    commands.choices["serve"].add_argument("--port", type=int, required=True)
    stop = commands.add_parser("stop")
    stop.add_argument("--state", required=True)
    stop.set_defaults(handler=command_stop)
    return parser.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    try:
        args.handler(args)
    except ServerError as error:
        print(f"ftp_server.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Throwaway FTP server (pyftpdlib or vsftpd) on 127.0.0.1 for integration tests.

  ftp_server.py start --state DIR --user NAME:PASSWORD [options]
      Makes DIR/home with private/docomo/mail/export in it, starts the server on a free port, waits for the
      220 greeting and prints one JSON line: {"daemon", "port", "pid", "home", "log_file", ...}. The user sees
      the home as "/".
  ftp_server.py stop --state DIR
      Stops the server started in DIR (if still running), waits until it is gone, removes what the start added
      to the system, prints {"stopped": PID}.

Options of start: --daemon pyftpdlib|vsftpd (default pyftpdlib), --passive-ports LO-HI, --owner-pid PID (the
server ends when that process ends without stopping it: a crashed test). pyftpdlib only: --no-mlsd (no
MLSD/MLST, so FEAT has no MLST line and lists come from LIST), --dos-list (LIST answers in the DOS/IIS style),
--cut-uploads (every STOR truncates its file and then ends the session before storing any data, as a client
killed right after its STOR leaves it), --no-rename-over-files (RNTO refuses a target that exists, as some servers
do), --refuse-tmp-names (STOR of a name ending in ".tmp" is refused with 553, as servers that filter names do).
Errors go to stderr with exit code 1.

vsftpd (as root) logs in only system users, so each server gets its own: "plftp" and six hex digits, home
DIR/home, no shell and no password of its own. The PAM service of the same name in /etc/pam.d checks NAME and
PASSWORD against a pam_userdb file in DIR, and vsftpd maps that login to the system user (guest_enable).
`stop`, or the watcher when the owner process ends, removes the user and the PAM file again.
"""

import argparse
import errno
import json
import logging
import os
import pwd
import random
import re
import secrets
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
VSFTPD = "/usr/sbin/vsftpd"
PAM_DIR = Path("/etc/pam.d")
# Also the PAM service name. Only names of this form are ever deleted, whatever server.json says.
SYSTEM_USER_PATTERN = re.compile(r"plftp[0-9a-f]{6}")
# Picked when --passive-ports is not given; below Linux's ephemeral ports, which free_port() hands out.
PASSIVE_RANGE_SIZE = 8
PASSIVE_RANGE_FLOOR = 20000
PASSIVE_RANGE_CEILING = 32000


class ServerError(Exception):
    """A failure to report on stderr with exit code 1."""


class StatePaths:
    def __init__(self, state_dir):
        self.root = Path(state_dir).resolve()
        self.home = self.root / "home"
        self.log = self.root / "ftp.log"
        self.info = self.root / "server.json"
        self.vsftpd_config = self.root / "vsftpd.conf"
        self.vsftpd_log = self.root / "vsftpd.log"
        self.logins = self.root / "logins"  # pam_userdb adds ".db"
        self.empty = self.root / "empty"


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
    from pyftpdlib.handlers import DTPHandler, FTPHandler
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
    file_system = AbstractedFS
    if args.dos_list:
        class DosFS(file_system):
            def format_list(self, basedir, listing, ignore_err=True):
                return dos_lines(self, basedir, listing)

        file_system = DosFS
    if args.no_rename_over_files:
        class NoRenameOverFilesFS(file_system):
            def rename(self, src, dst):
                if os.path.lexists(dst):
                    raise OSError(errno.EEXIST, os.strerror(errno.EEXIST))
                super().rename(src, dst)

        file_system = NoRenameOverFilesFS
    if args.refuse_tmp_names:
        class NoTmpNamesHandler(Handler):
            def ftp_STOR(self, file, mode="w"):
                if file.endswith(".tmp"):
                    self.respond("553 Such file names are not allowed here.")
                    return None
                return super().ftp_STOR(file, mode)

        Handler = NoTmpNamesHandler
    Handler.abstracted_fs = file_system
    if args.cut_uploads:
        class CuttingDTPHandler(DTPHandler):
            # STOR has opened (truncated) the file by now; the first data bytes end the session unstored.
            def handle_read(self):
                self.cmd_channel.close()

            handle_read_event = handle_read  # the base class binds its own under this name

        Handler.dtp_handler = CuttingDTPHandler
    elif args.slow_downloads:
        from pyftpdlib.handlers import ThrottledDTPHandler

        class SlowDTPHandler(ThrottledDTPHandler):
            write_limit = args.slow_downloads  # bytes a second to the client

        Handler.dtp_handler = SlowDTPHandler

    logging.basicConfig(filename=str(paths.log), level=logging.INFO)
    server = FTPServer(("127.0.0.1", args.port), Handler)
    if args.owner_pid is not None:
        threading.Thread(target=watch_owner, args=(args.owner_pid,), daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server.serve_forever()


# --- vsftpd ---------------------------------------------------------------------------------------------------

def new_system_user_name():
    for _ in range(20):
        name = "plftp" + secrets.token_hex(3)
        if not (PAM_DIR / name).exists() and not user_exists(name):
            return name
    raise ServerError("no unused plftp* user name after 20 attempts")


def user_exists(name):
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False


def run_tool(argv, stdin=None):
    done = subprocess.run(argv, input=stdin, capture_output=True)
    if done.returncode != 0:
        raise ServerError(f"{' '.join(argv)} exited with {done.returncode}\n" + done.stderr.decode(errors="replace"))


def check_reachable(home):
    """vsftpd enters the home with the user's own IDs, so every folder above it must let others pass."""
    for folder in home.parents:
        if not folder.stat().st_mode & 0o001:
            raise ServerError(f"{folder} does not let others pass (o+x), so the vsftpd user cannot reach {home}")


def chown_tree(root, uid, gid):
    os.chown(root, uid, gid)
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            os.chown(os.path.join(folder, name), uid, gid, follow_symlinks=False)


def write_login_db(paths, user, password):
    # pam_userdb reads a Berkeley DB hash file: Debian's interpreter has dbm.ndbm on that library, the caller's
    # python3 may have none.
    credentials = json.dumps([user, password]).encode()
    run_tool([SERVER_PYTHON, __file__, "login-db", "--path", str(paths.logins)], stdin=credentials)


def command_login_db(args):
    import dbm.ndbm
    if dbm.ndbm.library != "Berkeley DB":
        raise ServerError(f"dbm.ndbm is built on {dbm.ndbm.library}, which pam_userdb cannot read")
    user, password = json.loads(sys.stdin.read())
    with dbm.ndbm.open(args.path, "n", 0o600) as db:
        db[user.encode("utf8", "surrogateescape")] = password.encode("utf8", "surrogateescape")


def write_pam_service(paths, name):
    for path in (paths.logins, paths.root):
        if re.search(r"\s", str(path)):
            raise ServerError(f"PAM arguments cannot hold the white space in {path}")
    # pam_userdb, not pam_unix: the login name is not the system user's. It has no delay after a wrong password.
    (PAM_DIR / name).write_text(
        f"# A throwaway FTP server in {paths.root}; removed when it stops.\n"
        f"auth required pam_userdb.so db={paths.logins}\n"
        f"account required pam_userdb.so db={paths.logins}\n"
        "session required pam_permit.so\n")


def port_is_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def free_port_range():
    """A few consecutive free ports; vsftpd tries others of the range when one gets taken meanwhile."""
    for _ in range(50):
        low = random.randrange(PASSIVE_RANGE_FLOOR, PASSIVE_RANGE_CEILING - PASSIVE_RANGE_SIZE)
        if all(port_is_free(port) for port in range(low, low + PASSIVE_RANGE_SIZE)):
            return low, low + PASSIVE_RANGE_SIZE - 1
    raise ServerError("no free range of passive ports after 50 attempts")


def write_vsftpd_config(paths, user, port, passive_ports):
    paths.vsftpd_config.write_text(f"""\
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=NO
local_enable=YES
# Every login that PAM accepts works as this system user, with the rights of a local user.
guest_enable=YES
guest_username={user}
virtual_use_local_privs=YES
pam_service_name={user}
delay_failed_login=0
write_enable=YES
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
seccomp_sandbox=NO
secure_chroot_dir={paths.empty}
pasv_enable=YES
pasv_min_port={passive_ports[0]}
pasv_max_port={passive_ports[1]}
pasv_address=127.0.0.1
port_enable=YES
connect_from_port_20=NO
# One "OK LOGIN" line per login.
xferlog_enable=YES
xferlog_std_format=NO
vsftpd_log_file={paths.vsftpd_log}
""")


def tear_down(info):
    """Stops the server and removes what a vsftpd start added to the system; fine to repeat."""
    if info.get("pid") is not None:
        stop_group(info["pid"])
    name = info.get("system_user")
    if not name:
        return
    if not SYSTEM_USER_PATTERN.fullmatch(name):
        raise ServerError(f"refusing to remove {name!r} and its PAM service: not a user this script made")
    (PAM_DIR / name).unlink(missing_ok=True)
    if user_exists(name):
        # --force: session processes that have not been reaped yet still count as the user's.
        run_tool(["userdel", "--force", name])


def start_watcher(owner_pid, info):
    """Forks a process that tears the server down when the owner (the test process) ends without stopping it."""
    try:
        owner_fd = os.pidfd_open(owner_pid)
    except ProcessLookupError:
        raise ServerError(f"owner process {owner_pid} is gone")
    child = os.fork()
    if child != 0:
        os.close(owner_fd)
        return child
    # Let go of the caller's pipes and terminal so that nobody waits for this process.
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    try:
        select.select([owner_fd], [], [])
        tear_down(info)
    finally:
        os._exit(0)


def start_vsftpd(args, paths):
    paths.root.chmod(0o711)
    check_reachable(paths.home)
    paths.empty.mkdir()
    name = new_system_user_name()
    info = {"daemon": "vsftpd", "home": str(paths.home), "log_file": str(paths.vsftpd_log), "system_user": name}
    save_info(paths, info)  # from here on `stop` knows what to remove
    try:
        run_tool(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", str(paths.home),
                  "--shell", "/usr/sbin/nologin", name])
        user = pwd.getpwnam(name)
        chown_tree(paths.home, user.pw_uid, user.pw_gid)
        write_login_db(paths, *args.user)
        write_pam_service(paths, name)
        passive_ports = args.passive_ports or free_port_range()
        for _ in range(PORT_ATTEMPTS):
            port = free_port()
            write_vsftpd_config(paths, name, port, passive_ports)
            if launch([VSFTPD, str(paths.vsftpd_config)], paths, port, info) is not None:
                break
        else:
            raise no_free_port(paths)
        if args.owner_pid is not None:
            info["watcher_pid"] = start_watcher(args.owner_pid, info)
            save_info(paths, info)
    except BaseException:
        try:
            tear_down(info)
        except ServerError as error:
            print(f"ftp_server.py: cleaning up after the failed start failed too: {error}", file=sys.stderr)
        raise
    return info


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


def save_info(paths, info):
    paths.info.write_text(json.dumps(info))


def launch(argv, paths, port, info):
    """The server's Popen once it greets; None when it ended (the port was taken meanwhile)."""
    with open(paths.root / "server.out", "ab") as out:
        server = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                  start_new_session=True)
    info.update(port=port, pid=server.pid)
    save_info(paths, info)
    deadline = time.monotonic() + START_TIMEOUT_S
    while time.monotonic() < deadline:
        if server.poll() is not None:
            return None
        if greets(port):
            return server
        time.sleep(0.02)
    stop_group(server.pid)
    raise ServerError(f"the FTP server did not greet on port {port} within {START_TIMEOUT_S:.0f} s")


def no_free_port(paths):
    return ServerError(f"no free port after {PORT_ATTEMPTS} attempts\n"
                       + (paths.root / "server.out").read_text(errors="replace"))


def stop_group(pid):
    """Ends the process group that pid leads (a server and its session processes) and waits for the leader."""
    try:
        pid_fd = os.pidfd_open(pid)
    except ProcessLookupError:
        pid_fd = None
    try:
        os.killpg(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    if pid_fd is not None and not select.select([pid_fd], [], [], STOP_TIMEOUT_S)[0]:
        os.killpg(pid, signal.SIGKILL)
        select.select([pid_fd], [], [], STOP_TIMEOUT_S)
    # Session processes that outlived the leader.
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    if pid_fd is not None:
        os.close(pid_fd)


def pyftpdlib_argv(args, paths, port):
    argv = [SERVER_PYTHON, __file__, "serve", "--state", str(paths.root), "--port", str(port),
            "--user", f"{args.user[0]}:{args.user[1]}"]
    if args.passive_ports:
        argv += ["--passive-ports", f"{args.passive_ports[0]}-{args.passive_ports[1]}"]
    for flag in ("no_mlsd", "dos_list", "cut_uploads", "no_rename_over_files", "refuse_tmp_names"):
        if getattr(args, flag):
            argv.append("--" + flag.replace("_", "-"))
    if args.slow_downloads:
        argv += ["--slow-downloads", str(args.slow_downloads)]
    if args.owner_pid is not None:
        argv += ["--owner-pid", str(args.owner_pid)]
    return argv


def start_pyftpdlib(args, paths):
    info = {"daemon": "pyftpdlib", "home": str(paths.home), "log_file": str(paths.log)}
    for _ in range(PORT_ATTEMPTS):
        port = free_port()
        if launch(pyftpdlib_argv(args, paths, port), paths, port, info) is not None:
            return info
    raise no_free_port(paths)


def command_start(args):
    if args.daemon == "vsftpd" and (args.no_mlsd or args.dos_list or args.cut_uploads or args.no_rename_over_files):
        raise ServerError("--no-mlsd, --dos-list, --cut-uploads and --no-rename-over-files are for pyftpdlib")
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
    info = start_vsftpd(args, paths) if args.daemon == "vsftpd" else start_pyftpdlib(args, paths)
    print(json.dumps(info), flush=True)


def command_stop(args):
    paths = StatePaths(args.state)
    info = json.loads(paths.info.read_text()) if paths.info.exists() else {}
    # The watcher goes first, so that it cannot tear down a second time.
    if info.get("watcher_pid") is not None:
        stop_group(info["watcher_pid"])
    tear_down(info)
    print(json.dumps({"stopped": info.get("pid")}), flush=True)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Throwaway FTP server for tests.")
    commands = parser.add_subparsers(dest="command", required=True)
    for name, handler in (("start", command_start), ("serve", serve)):
        sub = commands.add_parser(name)
        sub.add_argument("--state", required=True)
        sub.add_argument("--user", required=True, type=parse_user, metavar="NAME:PASSWORD")
        sub.add_argument("--passive-ports", type=parse_range, metavar="LO-HI")
        sub.add_argument("--no-mlsd", action="store_true", help="LIST only: no MLSD/MLST (pyftpdlib)")
        sub.add_argument("--dos-list", action="store_true", help="DOS-style LIST lines (pyftpdlib)")
        sub.add_argument("--cut-uploads", action="store_true", help="end the session at each STOR (pyftpdlib)")
        sub.add_argument("--slow-downloads", type=int, metavar="BYTES", default=0,
                         help="send downloads at this many bytes a second (pyftpdlib)")
        sub.add_argument("--no-rename-over-files", action="store_true",
                         help="RNTO refuses an existing target (pyftpdlib)")
        sub.add_argument("--refuse-tmp-names", action="store_true",
                         help="STOR of a name ending in .tmp is refused (pyftpdlib)")
        sub.add_argument("--owner-pid", type=int, metavar="PID", help="stop the server when this process ends")
        sub.set_defaults(handler=handler)
    commands.choices["start"].add_argument("--daemon", choices=("pyftpdlib", "vsftpd"), default="pyftpdlib")
    commands.choices["serve"].add_argument("--port", type=int, required=True)
    stop = commands.add_parser("stop")
    stop.add_argument("--state", required=True)
    stop.set_defaults(handler=command_stop)
    # Internal: run by start under SERVER_PYTHON, with the JSON pair [NAME, PASSWORD] on stdin.
    login_db = commands.add_parser("login-db")
    login_db.add_argument("--path", required=True)
    login_db.set_defaults(handler=command_login_db)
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

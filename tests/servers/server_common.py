"""What the throwaway Cyrus IMAP and Courier-IMAP servers of cyrus.py and courier.py share.

Both scripts have dovecot.py's command line (start, stop, mailboxes create) and take its certificates, user name
rules, free port and readiness check from it, so that a test can run against any of the three alike.

Neither server can be installed beside Dovecot (their packages conflict with it): scripts/install-test-servers
unpacks them into a cache folder, and only their dependencies are installed. Each server runs in mount and PID
namespaces of its own, under a supervisor (`serve`, PID 1 there) that
- gives the namespace a /dev of its own: the host's devices plus a /dev/log whose messages go to the log file
  (Cyrus logs only to syslog, a test machine may have none, and Cyrus tells there that its port was taken);
- lets a server mount what it needs over fixed system paths (Courier's /etc/courier and its authdaemon socket);
- ends every process of the server when it ends, whatever process group a daemon moved to (couriertcpd makes one),
  since the kernel ends all processes of a PID namespace with its PID 1.
"""

import argparse
import imaplib
import json
import os
import re
import select
import signal
import socket
import ssl
import subprocess
import sys
import time
from pathlib import Path

from dovecot import (CERT_CHOICES, PORT_ATTEMPTS, START_TIMEOUT_S, STOP_TIMEOUT_S, ServerError,
                     add_stop_and_mailbox_commands, free_port, greets, group_members, make_certificates, parse_user,
                     run_tool, start_watchdog)
from imap_probe import encode_mailbox_name, quote

# Where scripts/install-test-servers unpacks the packages that would remove Dovecot if installed.
CACHE = Path(os.environ.get("POSTLIFT_TEST_SERVERS_DIR", "/var/cache/postlift-test-servers"))
UNSHARE = ["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--kill-child"]
IMAP_TIMEOUT_S = 20.0


class Server:
    """One server kind: its files in the state folder and the steps that differ between kinds."""

    name = ""  # the script's name without ".py"
    service_users = ()  # accounts the daemons run as, which must reach the state folder

    def __init__(self, state_dir):
        self.root = Path(state_dir).resolve()
        self.tls = self.root / "tls"
        self.served_pem = self.root / "server.pem"
        self.host_dev = self.root / "dev"
        self.users = self.root / "users.json"
        self.log = self.root / f"{self.name}.log"
        self.info = self.root / "server.json"

    def required_files(self):
        """(path, where it comes from) for everything of the packages this server runs."""
        raise NotImplementedError

    def check_user_name(self, name):
        """Raises ServerError for a user name this server cannot hold."""

    def prepare(self, args):
        """Writes all that does not depend on the port: accounts, mail folders, certificate."""
        raise NotImplementedError

    def configure(self, args, port):
        """Writes what depends on the port; again for each port tried."""
        raise NotImplementedError

    def mount(self):
        """Inside the namespace, before the daemons start."""

    def start_daemons(self, log):
        """Inside the namespace: starts the daemons with output to log; returns their Popen objects by name."""
        raise NotImplementedError


# --- files ------------------------------------------------------------------------------------------------

def check_installed(server):
    for path, origin in server.required_files():
        if not Path(path).exists():
            raise ServerError(f"{path} is missing ({origin}); run scripts/install-deps, which installs the "
                              f"packages and unpacks the servers into {CACHE}")


def check_state_path(server):
    # The configuration files name the state folder without quotes.
    if re.search(r"[\s\"'|\\]", str(server.root)):
        raise ServerError(f"{server.root}: the state folder's path may not hold blanks, quotes, '|' or '\\'")


def open_to_services(server):
    """The daemons drop root: they must reach their files below the state folder."""
    os.chmod(server.root, 0o711)
    for folder in server.root.parents:
        if not folder.stat().st_mode & 0o001:
            raise ServerError(f"{folder} is closed to other users; choose a state folder that "
                              f"{' and '.join(server.service_users)} can reach")


def write_private(path, data, owner=None):
    """A file only its owner (root unless named) can read: passwords, keys."""
    path.touch(mode=0o600)
    if owner is not None:
        os.chown(path, *owner)
    path.write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))


def write_served_pem(server, cert, owner):
    """The chosen certificate and the server key in one file, readable by the daemon that serves TLS."""
    write_private(server.served_pem, (server.tls / f"{cert}.crt").read_bytes()
                  + (server.tls / "server.key").read_bytes(), owner)


def run_input(args, text):
    """run_tool with text on standard input (passwords stay off the command line)."""
    result = subprocess.run(args, input=text, capture_output=True, text=True)
    if result.returncode != 0:
        raise ServerError(f"{' '.join(map(str, args))} failed:\n{result.stderr}")


def spawn(args, log, **options):
    """A process with no input and its output in the log file."""
    return subprocess.Popen(list(map(str, args)), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            **options)


def load_info(server):
    if not server.info.exists():
        raise ServerError(f"no server was started in {server.root}")
    return json.loads(server.info.read_text())


def log_tail(server):
    if not server.log.exists():
        return ""
    return f"--- {server.log.name} ---\n" + "\n".join(server.log.read_text(errors="replace").splitlines()[-40:])


# --- IMAP -------------------------------------------------------------------------------------------------

def server_mailbox_name(name, prefix, delimiter):
    """A "/"-separated name as the server's personal namespace spells it. All personal mailboxes live below INBOX
    there, so "INBOX/x" and "x" are the same mailbox."""
    levels = name.split("/")
    if levels[0].upper() == "INBOX":
        levels = levels[1:]
    if not levels or "" in levels:
        raise ServerError(f"mailbox name {name!r}: no empty levels, and INBOX itself exists already")
    for level in levels:
        if delimiter in level:
            raise ServerError(f"mailbox name {name!r}: {level!r} holds the server's delimiter {delimiter!r}")
    return prefix + delimiter.join(levels)


def connect(port):
    # Our own sessions only administer: the wrong certificates are served on purpose.
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return imaplib.IMAP4_SSL("127.0.0.1", port, ssl_context=context, timeout=IMAP_TIMEOUT_S)


def login(imap, user, password):
    try:
        imap.login(user, password)
    except imaplib.IMAP4.error as error:
        raise ServerError(f"login as {user} failed: {error}")


def check_users(server, port, users):
    """Logs in as each user and selects INBOX (Cyrus creates it at the first login); returns the personal
    namespace's prefix and delimiter."""
    namespace = None
    for user, password in users:
        with connect(port) as imap:
            login(imap, user, password)
            status, data = imap.select("INBOX")
            if status != "OK":
                raise ServerError(f"INBOX of {user}: {data}")
            status, data = imap.namespace()
            match = re.match(rb'\(\("([^"]*)" "(.)"\)', data[0] or b"") if status == "OK" else None
            if match is None:
                raise ServerError(f"NAMESPACE of {user}: {data}")
            namespace = match.group(1).decode(), match.group(2).decode()
    return namespace


# --- the supervisor inside the namespaces -------------------------------------------------------------------

def private_dev(server):
    """Over /dev: a tmpfs with links to the host's entries (bound below the state folder), and room for /dev/log."""
    server.host_dev.mkdir(exist_ok=True)
    run_tool(["mount", "--rbind", "/dev", server.host_dev])
    run_tool(["mount", "-t", "tmpfs", "-o", "mode=0755,size=1m", "postlift-dev", "/dev"])
    for entry in os.listdir(server.host_dev):
        if entry != "log":
            os.symlink(server.host_dev / entry, Path("/dev") / entry)


def serve(server):
    """PID 1 of the namespaces: starts the daemons, writes their syslog messages to the log file, and ends every
    process there on SIGTERM or when a daemon ends; returns 1 for the latter, else 0."""
    private_dev(server)
    server.mount()
    syslog = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    syslog.bind("/dev/log")
    os.chmod("/dev/log", 0o666)  # daemons log after dropping root
    wake_read, wake_write = os.pipe()
    os.set_blocking(wake_write, False)
    signal.set_wakeup_fd(wake_write)
    for number in (signal.SIGTERM, signal.SIGCHLD):
        signal.signal(number, lambda *_: None)
    with open(server.log, "ab", buffering=0) as log:
        # The Popen objects stay referenced: one collected while running could be reaped by subprocess itself.
        processes = server.start_daemons(log)
        daemons = {process.pid: name for name, process in processes.items()}
        stopping_since = None
        daemon_ended = False
        while True:
            ready = select.select([syslog, wake_read], [], [], 0.5)[0]
            if syslog in ready:
                log.write(re.sub(rb"^<\d+>", b"", syslog.recv(65536)).rstrip(b"\n") + b"\n")
            if wake_read in ready and signal.SIGTERM in os.read(wake_read, 256) and stopping_since is None:
                stopping_since = end_all()
            # As PID 1 this process inherits every orphan of the namespace: no child left means nothing is.
            while True:
                try:
                    pid, status = os.waitpid(-1, os.WNOHANG)
                except ChildProcessError:
                    return int(daemon_ended)
                if pid == 0:
                    break
                if pid in daemons and stopping_since is None:
                    log.write(f"serve: {daemons[pid]} ended ({describe_status(status)}); stopping\n".encode())
                    stopping_since = end_all()
                    daemon_ended = True
            # Whatever is left dies with this process; `stop` waits for that.
            if stopping_since is not None and time.monotonic() - stopping_since > STOP_TIMEOUT_S / 2:
                return int(daemon_ended)


def end_all():
    os.kill(-1, signal.SIGTERM)  # in a PID namespace: every process of it but this one
    return time.monotonic()


def describe_status(status):
    if os.WIFSIGNALED(status):
        return f"signal {os.WTERMSIG(status)}"
    return f"exit code {os.waitstatus_to_exitcode(status)}"


# --- processes ----------------------------------------------------------------------------------------------

def is_ours(pid, server):
    try:
        cmdline = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
    except OSError:
        return False
    return b"serve" in cmdline and str(server.root).encode() in cmdline


def stop_server(pid, server):
    """SIGTERM to the supervisor's process group (the supervisor ends the rest), SIGKILL if that is not enough;
    returns once none of the group is left, and so none of the namespace, whose PID 1 ends last."""
    if not is_ours(pid, server):
        return
    for number in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(pid, number)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + STOP_TIMEOUT_S
        while group_members(pid):
            if time.monotonic() > deadline:
                break
            time.sleep(0.02)
        else:
            return


def launch(server, port):
    """Starts the supervisor; returns its Popen once the server greets, None when the port was taken meanwhile."""
    script = Path(sys.argv[0]).resolve()
    with open(server.log, "ab") as log:
        process = spawn(UNSHARE + [sys.executable, script, "serve", "--state", server.root], log,
                        start_new_session=True)
    # Recorded at once, so that `stop` finds the server whatever happens to this script from here on.
    server.info.write_text(json.dumps({"port": port, "ca_file": str(server.tls / "ca.crt"), "pid": process.pid,
                                       "state_dir": str(server.root), "log_file": str(server.log)}))
    deadline = time.monotonic() + START_TIMEOUT_S
    while time.monotonic() < deadline:
        # Cyrus goes on running without the listener it could not bind.
        port_taken = "Address already in use" in log_tail(server)
        if process.poll() is not None or port_taken:
            stop_server(process.pid, server)
            if port_taken:
                return None
            raise ServerError(f"{server.name} exited with {process.returncode}\n{log_tail(server)}")
        if greets(port):
            return process
        time.sleep(0.02)
    stop_server(process.pid, server)
    raise ServerError(f"{server.name} did not greet on port {port} within {START_TIMEOUT_S:.0f} s\n"
                      f"{log_tail(server)}")


# --- commands -----------------------------------------------------------------------------------------------

def command_start(server, args):
    server.root.mkdir(parents=True, exist_ok=True)
    if server.info.exists():
        raise ServerError(f"{server.root} already holds a server; use a fresh state folder")
    check_state_path(server)
    check_installed(server)
    for name, _ in args.user:
        server.check_user_name(name)
    open_to_services(server)
    make_certificates(server)
    write_private(server.users, json.dumps(dict(args.user)))
    server.prepare(args)
    for _ in range(PORT_ATTEMPTS):
        port = free_port()
        server.configure(args, port)
        server.log.unlink(missing_ok=True)
        process = launch(server, port)
        if process is not None:
            break
    else:
        raise ServerError(f"no free port after {PORT_ATTEMPTS} attempts")
    try:
        info = load_info(server)
        info["personal_prefix"], info["delimiter"] = check_users(server, port, args.user)
        server.info.write_text(json.dumps(info))
        if args.owner_pid is not None:
            start_watchdog(args.owner_pid, process.pid, lambda: stop_server(process.pid, server))
        print(json.dumps(info), flush=True)
    except BaseException:
        stop_server(process.pid, server)
        raise


def command_stop(server, args):
    """Stops whatever runs in the state folder; nothing (a start that failed early) is fine too."""
    pid = load_info(server)["pid"] if server.info.exists() else None
    if pid is not None:
        stop_server(pid, server)
    print(json.dumps({"stopped": pid}), flush=True)


def command_mailboxes_create(server, args):
    info = load_info(server)
    password = json.loads(server.users.read_text()).get(args.user)
    if password is None:
        raise ServerError(f"the server in {server.root} has no user {args.user}")
    names = [server_mailbox_name(name, info["personal_prefix"], info["delimiter"]) for name in args.names]
    with connect(info["port"]) as imap:
        login(imap, args.user, password)
        for name, wire_name in zip(args.names, names):
            status, data = imap.create(quote(encode_mailbox_name(wire_name)))
            if status != "OK":
                raise ServerError(f"CREATE {wire_name} (for {name}) failed: {data}")
    sys.stdout.buffer.write(json.dumps({"created": args.names}, ensure_ascii=False).encode("utf-8") + b"\n")


def parse_args(argv, description, max_mail_size_help):
    parser = argparse.ArgumentParser(description=description)
    commands = parser.add_subparsers(dest="command", required=True)

    start = commands.add_parser("start", help="make the state folder and start the server")
    start.add_argument("--state", required=True, help="state folder (created when missing, must be fresh)")
    start.add_argument("--user", action="append", type=parse_user, required=True, metavar="NAME:PASSWORD")
    start.add_argument("--max-mail-size", type=int, metavar="N", help=max_mail_size_help)
    start.add_argument("--cert", choices=CERT_CHOICES, default="good", help="which server certificate to present")
    start.add_argument("--owner-pid", type=int, metavar="PID", help="stop the server when this process ends")
    start.set_defaults(handler=command_start)

    add_stop_and_mailbox_commands(commands, command_stop, command_mailboxes_create)

    serve_command = commands.add_parser("serve", help="(started by `start` inside the server's namespaces)")
    serve_command.add_argument("--state", required=True)
    serve_command.set_defaults(handler=lambda server, _: serve(server))
    return parser.parse_args(argv)


def main(server_class, argv, description, max_mail_size_help):
    args = parse_args(argv, description, max_mail_size_help)
    script = f"{server_class.name}.py"
    if args.command in ("start", "serve") and os.geteuid() != 0:
        print(f"{script}: {args.command} needs root (namespaces, and daemons that drop to their own users)",
              file=sys.stderr)
        return 1
    try:
        return args.handler(server_class(args.state), args) or 0
    except ServerError as error:
        print(f"{script}: {error}", file=sys.stderr)
        return 1

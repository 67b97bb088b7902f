#!/usr/bin/env python3
"""Throwaway Dovecot IMAP server on 127.0.0.1 for integration tests.

  dovecot.py start --state DIR --user NAME:PASSWORD [...] [options]
      Makes a test CA and certificates, a user file and a config in DIR, starts Dovecot with implicit TLS
      on a free port, waits until it greets, and prints one JSON line:
      {"port", "ca_file", "pid", "state_dir", "log_file", "rawlog_dir" (with --rawlog)}.
  dovecot.py stop --state DIR
      Stops the server started in DIR (if still running), waits until all its processes are gone, and
      prints {"stopped": PID}.
  dovecot.py mailboxes create --state DIR --user NAME MAILBOX...
      Creates mailboxes (UTF-8 names, "/" separates levels) for a user of the running server; prints
      {"created": [...]}.

Errors go to stderr with exit code 1. With --owner-pid, a watchdog stops the server when that process ends
without stopping it (a crashed test).

Runs as root: mail is stored as nobody, login processes are chrooted by Dovecot itself.
"""

import argparse
import grp
import json
import os
import pwd
import re
import select
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import sys
import time
from pathlib import Path

START_TIMEOUT_S = 20.0
STOP_TIMEOUT_S = 10.0
PORT_ATTEMPTS = 5
MAIL_USER = "nobody"
MAIL_GROUP = "nogroup"
AUTH_GROUP = "dovecot"  # Dovecot's default_internal_user: its auth process reads the user files
# The daemon lives in sbin, which a test runner's PATH may lack.
DOVECOT = shutil.which("dovecot", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") or "dovecot"

# Dovecot 2.3.19's post-login capability list less LITERAL+, MULTIAPPEND and BINARY; there is no switch for one
# capability alone. With imap_capability set, imap-login also announces the list in the greeting. Dovecot accepts
# non-synchronizing literals and several messages per APPEND whatever it announces.
BASE_CAPABILITY = (
    "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT SORT=DISPLAY THREAD=REFERENCES THREAD=REFS "
    "THREAD=ORDEREDSUBJECT URL-PARTIAL CATENATE UNSELECT CHILDREN NAMESPACE UIDPLUS LIST-EXTENDED "
    "I18NLEVEL=1 CONDSTORE QRESYNC ESEARCH ESORT SEARCHRES WITHIN CONTEXT=SEARCH LIST-STATUS MOVE "
    "SNIPPET=FUZZY PREVIEW=FUZZY PREVIEW STATUS=SIZE SAVEDATE NOTIFY"
)


def capability_setting(args):
    """The imap_capability line for the announced list, or nothing for Dovecot's own."""
    if args.literal_plus and args.multiappend and args.binary and not args.literal_minus and not args.announce_limit:
        return ""
    extra = [name for name, wanted in (("LITERAL+", args.literal_plus), ("LITERAL-", args.literal_minus),
                                       ("MULTIAPPEND", args.multiappend), ("BINARY", args.binary)) if wanted]
    # Dovecot enforces the size limit without announcing it; hosted servers announce theirs (RFC 7889).
    if args.announce_limit:
        extra.append(f"APPENDLIMIT={args.max_mail_size}")
    return f"imap_capability = {' '.join([BASE_CAPABILITY] + extra)}\n"


CERT_CHOICES = ("good", "wronghost", "unknownca")


class ServerError(Exception):
    """A failure to report on stderr with exit code 1."""


class StatePaths:
    """Where everything of one server lives inside its state folder."""

    def __init__(self, state_dir):
        self.root = Path(state_dir).resolve()
        self.tls = self.root / "tls"
        self.config = self.root / "dovecot.conf"
        self.passwd = self.root / "passwd"
        self.oauth2 = self.root / "oauth2.conf.ext"
        self.mail = self.root / "mail"
        self.rawlog = self.root / "rawlog"
        self.base_dir = self.root / "run"
        self.lib_dir = self.root / "lib"
        self.log = self.root / "dovecot.log"
        self.stdout_log = self.root / "dovecot.out"
        self.info = self.root / "server.json"


# --- certificates -----------------------------------------------------------------------------------------

def run_tool(args):
    result = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode != 0:
        raise ServerError(f"{' '.join(map(str, args))} failed:\n{result.stderr}")
    return result.stdout


def make_ca(tls, name, common_name):
    run_tool(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "3650",
              "-keyout", tls / f"{name}.key", "-out", tls / f"{name}.crt", "-subj", f"/CN={common_name}",
              "-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign"])


def make_server_cert(tls, name, ca, subject_alt_name):
    """A certificate for the one server key, so that switching certificates costs no key generation."""
    extensions = tls / f"{name}.ext"
    extensions.write_text("basicConstraints = critical, CA:FALSE\n"
                          "keyUsage = critical, digitalSignature, keyEncipherment\n"
                          "extendedKeyUsage = serverAuth\n"
                          f"subjectAltName = {subject_alt_name}\n")
    run_tool(["openssl", "req", "-new", "-key", tls / "server.key", "-out", tls / f"{name}.csr",
              "-subj", f"/CN=Postlift test server ({name})"])
    run_tool(["openssl", "x509", "-req", "-sha256", "-days", "825", "-in", tls / f"{name}.csr",
              "-CA", tls / f"{ca}.crt", "-CAkey", tls / f"{ca}.key", "-set_serial", f"0x{os.urandom(12).hex()}",
              "-extfile", extensions, "-out", tls / f"{name}.crt"])


TLS_FILES = ("ca.crt", "ca.key", "unknown-ca.crt", "unknown-ca.key", "server.key", "good.crt", "wronghost.crt",
             "unknownca.crt")


def generate_certificates(tls):
    make_ca(tls, "ca", "Postlift Test CA")
    make_ca(tls, "unknown-ca", "Postlift Unknown Test CA")
    run_tool(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", tls / "server.key"])
    make_server_cert(tls, "good", "ca", "IP:127.0.0.1, DNS:localhost")
    make_server_cert(tls, "wronghost", "ca", "DNS:wrong.example")
    make_server_cert(tls, "unknownca", "unknown-ca", "IP:127.0.0.1, DNS:localhost")


def cached_certificates(cache):
    """The folder of one set of certificates in cache, made by the first server that needs it: key generation is
    most of a start. The set is made aside and renamed into place, so that servers starting together never see a
    CA and certificates of different sets."""
    current = cache / "current"
    if all((current / name).is_file() for name in TLS_FILES):
        return current
    cache.mkdir(mode=0o700, parents=True, exist_ok=True)
    made = Path(tempfile.mkdtemp(prefix="set-", dir=cache))
    generate_certificates(made)
    try:
        os.rename(made, current)
    except OSError:
        shutil.rmtree(made)  # another server's set came first
    return current


def make_certificates(paths):
    paths.tls.mkdir(mode=0o700)
    cache = os.environ.get("POSTLIFT_TEST_TLS_CACHE")
    if not cache:
        generate_certificates(paths.tls)
        return
    source = cached_certificates(Path(cache))
    for name in TLS_FILES:
        shutil.copyfile(source / name, paths.tls / name)


# --- configuration ----------------------------------------------------------------------------------------

def parse_user(text):
    name, sep, password = text.partition(":")
    if not sep or not name:
        raise argparse.ArgumentTypeError(f"expected NAME:PASSWORD, got {text!r}")
    # Dovecot's default auth_username_chars; the user file is colon-separated and line-based.
    if not re.fullmatch(r"[A-Za-z0-9.\-_@]+", name) or name in (".", ".."):
        raise argparse.ArgumentTypeError(f"user name {name!r}: only letters, digits and . - _ @")
    if any(c in password for c in ":\r\n\0"):
        raise argparse.ArgumentTypeError(f"password of {name}: no ':', CR, LF or NUL")
    return name, password


def loopback_url(text):
    if not re.match(r"^http://127\.0\.0\.1:\d+/", text):
        raise argparse.ArgumentTypeError("the introspection URL must be http://127.0.0.1:PORT/...")
    return text


def write_auth_file(path, text):
    path.write_text(text, encoding="utf-8")
    os.chown(path, 0, grp.getgrnam(AUTH_GROUP).gr_gid)
    os.chmod(path, 0o640)


def write_config(paths, args, port):
    mechanisms = "plain login"
    oauth2_passdb = ""
    if args.oauth2_introspection_url:
        mechanisms += " xoauth2 oauthbearer"
        oauth2_passdb = f"""
passdb {{
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = {paths.oauth2}
}}
"""
    mail_plugins = ""
    imap_plugins = ""
    quota = ""
    if args.max_mail_size is not None:
        mail_plugins = "mail_plugins = $mail_plugins quota\n"
        imap_plugins = "  mail_plugins = $mail_plugins imap_quota\n"
        quota = f"""
plugin {{
  quota = maildir:User quota
  quota_rule = *:storage=0
  quota_max_mail_size = {args.max_mail_size}
}}
"""
    rawlog = f"  rawlog_dir = {paths.rawlog}/%u\n" if args.rawlog else ""
    capability = capability_setting(args)
    # A hosted service's storage is not this machine's disk, whose flush of every message caps what one mailbox takes.
    fsync = "" if args.fsync else "mail_fsync = never\n"
    config = f"""# Generated by dovecot.py for one test run.
instance_name = postlift-test-{paths.root.name}
base_dir = {paths.base_dir}
state_dir = {paths.lib_dir}
log_path = {paths.log}
listen = 127.0.0.1
protocols = imap
ssl = required
ssl_min_protocol = TLSv1.2
ssl_cert = <{paths.tls / (args.cert + ".crt")}
ssl_key = <{paths.tls / "server.key"}
disable_plaintext_auth = yes
auth_failure_delay = 0
auth_mechanisms = {mechanisms}
first_valid_uid = 1
mail_location = maildir:~/Maildir
{fsync}{mail_plugins}{capability}
namespace inbox {{
  separator = /
  inbox = yes
}}

passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {paths.passwd}
}}
{oauth2_passdb}
userdb {{
  driver = static
  args = uid={MAIL_USER} gid={MAIL_GROUP} home={paths.mail}/%u
}}

# Auth would slow down every login from 127.0.0.1 after a refused one (up to 15 s, also for other tests
# running at the same time); without access to its anvil socket it skips that penalty.
service anvil {{
  unix_listener anvil-auth-penalty {{
    mode = 0
  }}
}}

service imap-login {{
  inet_listener imap {{
    port = {port if args.starttls else 0}
  }}
  inet_listener imaps {{
    port = {0 if args.starttls else port}
    ssl = yes
  }}
}}

protocol imap {{
{imap_plugins}{rawlog}}}
{quota}"""
    paths.config.write_text(config)


def write_users(paths, args):
    write_auth_file(paths.passwd, "".join(f"{name}:{{PLAIN}}{password}\n" for name, password in args.user))
    if args.oauth2_introspection_url:
        write_auth_file(paths.oauth2, f"""introspection_mode = post
introspection_url = {args.oauth2_introspection_url}
username_attribute = username
active_attribute = active
active_value = true
force_introspection = yes
""")


def make_mail_folders(paths, args):
    # Dovecot's auth (user dovecot) and mail processes (nobody) must reach their files below the state folder.
    os.chmod(paths.root, 0o711)
    for folder in paths.root.parents:
        if not folder.stat().st_mode & 0o001:
            raise ServerError(f"{folder} is closed to other users; choose a state folder that Dovecot can reach")
    owned = [paths.mail] + ([paths.rawlog] + [paths.rawlog / name for name, _ in args.user] if args.rawlog else [])
    for folder in owned:
        folder.mkdir(mode=0o700)
        os.chown(folder, *mail_ids())


def mail_ids():
    return pwd.getpwnam(MAIL_USER).pw_uid, grp.getgrnam(MAIL_GROUP).gr_gid


# --- processes --------------------------------------------------------------------------------------------

def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def greets(port, starttls=False):
    """True when the port sends an IMAP greeting: after a TLS handshake, or at once on a STARTTLS port."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE  # readiness only; the wrong certificates are served on purpose
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as raw:
            if starttls:
                return raw.recv(1024).startswith(b"* OK")
            with context.wrap_socket(raw) as tls:
                return tls.recv(1024).startswith(b"* OK")
    except OSError:
        return False


def log_tail(paths):
    parts = []
    for log in (paths.stdout_log, paths.log):
        if log.exists():
            parts.append(f"--- {log.name} ---\n" + "\n".join(log.read_text(errors="replace").splitlines()[-40:]))
    return "\n".join(parts)


def is_our_master(pid, paths):
    try:
        cmdline = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
    except OSError:
        return False
    return str(paths.config).encode() in cmdline


def wait_readable(fd, timeout):
    return bool(select.select([fd], [], [], max(timeout, 0))[0])


def group_members(pgid):
    """Live (non-zombie) processes of a process group."""
    members = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z" and int(fields[2]) == pgid:
            members.append(int(entry.name))
    return members


def stop_master(pid, paths):
    """Ends the master and the whole group at once (SIGKILL: the server and its mail are thrown away, and Dovecot
    takes a second over an orderly shutdown) and waits for all of its processes."""
    if not is_our_master(pid, paths):
        return
    try:
        pidfd = os.pidfd_open(pid)
    except ProcessLookupError:
        return
    try:
        os.killpg(pid, signal.SIGKILL)
        wait_readable(pidfd, STOP_TIMEOUT_S)
    finally:
        os.close(pidfd)
    # The master leads its own process group; children left behind by a killed master go too.
    deadline = time.monotonic() + STOP_TIMEOUT_S
    while members := group_members(pid):
        if time.monotonic() > deadline:
            for member in members:
                os.kill(member, signal.SIGKILL)
            deadline = time.monotonic() + STOP_TIMEOUT_S
        time.sleep(0.02)


def launch(paths):
    """Starts the master; returns its Popen once it greets, None when the port was taken meanwhile."""
    with open(paths.stdout_log, "wb") as out:
        master = subprocess.Popen([DOVECOT, "-F", "-c", str(paths.config)], stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
    # Recorded at once, so that `stop` finds the master whatever happens to this script from here on.
    port = read_port(paths)
    paths.info.write_text(json.dumps({"port": port, "ca_file": str(paths.tls / "ca.crt"), "pid": master.pid,
                                      "state_dir": str(paths.root), "log_file": str(paths.log)}))
    deadline = time.monotonic() + START_TIMEOUT_S
    while time.monotonic() < deadline:
        if master.poll() is not None:
            if "Address already in use" in log_tail(paths):
                return None
            raise ServerError(f"dovecot exited with {master.returncode}\n{log_tail(paths)}")
        if greets(port, starttls=uses_starttls(paths)):
            return master
        time.sleep(0.02)
    stop_master(master.pid, paths)
    raise ServerError(f"dovecot did not greet on port {port} within {START_TIMEOUT_S:.0f} s\n{log_tail(paths)}")


def uses_starttls(paths):
    """Whether the configuration listens without TLS (the STARTTLS listener holds the port)."""
    return re.search(r"inet_listener imap \{\s*port = [1-9]", paths.config.read_text()) is not None


def read_port(paths):
    return int(re.search(r"inet_listener imaps? \{\s*port = ([1-9]\d*)", paths.config.read_text()).group(1))


def start_watchdog(owner_pid, master_pid, stop):
    """Forks a process that calls stop() when the owner (the test process) dies without stopping the server whose
    main process is master_pid."""
    try:
        owner_fd = os.pidfd_open(owner_pid)
    except ProcessLookupError:
        raise ServerError(f"owner process {owner_pid} is gone")
    master_fd = os.pidfd_open(master_pid)
    if os.fork() != 0:
        os.close(owner_fd)
        os.close(master_fd)
        return
    # Child: let go of the caller's pipes and terminal so that nobody waits for this process.
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    try:
        ready, _, _ = select.select([owner_fd, master_fd], [], [])
        if owner_fd in ready and master_fd not in ready:
            stop()
    finally:
        os._exit(0)


def command_start(args):
    paths = StatePaths(args.state)
    paths.root.mkdir(parents=True, exist_ok=True)
    if paths.info.exists():
        raise ServerError(f"{paths.root} already holds a server; use a fresh state folder")
    make_certificates(paths)
    write_users(paths, args)
    make_mail_folders(paths, args)
    for _ in range(PORT_ATTEMPTS):
        write_config(paths, args, free_port())
        check = subprocess.run(["doveconf", "-c", str(paths.config), "-n"], capture_output=True, text=True)
        if check.returncode != 0:
            raise ServerError(f"doveconf rejected {paths.config}:\n{check.stderr}")
        paths.log.unlink(missing_ok=True)
        master = launch(paths)
        if master is not None:
            break
    else:
        raise ServerError(f"no free port after {PORT_ATTEMPTS} attempts")
    try:
        info = load_info(paths)
        if args.rawlog:
            info["rawlog_dir"] = str(paths.rawlog)
        if args.owner_pid is not None:
            start_watchdog(args.owner_pid, master.pid, lambda: stop_master(master.pid, paths))
        print(json.dumps(info), flush=True)
    except BaseException:
        stop_master(master.pid, paths)
        raise


def load_info(paths):
    return json.loads(paths.info.read_text())


def command_stop(args):
    """Stops whatever runs in the state folder; nothing (a start that failed early) is fine too."""
    paths = StatePaths(args.state)
    pid = load_info(paths)["pid"] if paths.info.exists() else None
    if pid is not None:
        stop_master(pid, paths)
    print(json.dumps({"stopped": pid}), flush=True)


def command_mailboxes_create(args):
    paths = StatePaths(args.state)
    if not paths.info.exists():
        raise ServerError(f"no server was started in {paths.root}")
    run_tool(["doveadm", "-c", str(paths.config), "mailbox", "create", "-u", args.user, "--", *args.names])
    sys.stdout.buffer.write(json.dumps({"created": args.names}, ensure_ascii=False).encode("utf-8") + b"\n")


def add_stop_and_mailbox_commands(commands, stop_handler, create_handler):
    """The `stop` and `mailboxes create` commands, alike in every server script."""
    stop = commands.add_parser("stop", help="stop the server and wait until it is gone")
    stop.add_argument("--state", required=True)
    stop.set_defaults(handler=stop_handler)

    mailboxes = commands.add_parser("mailboxes", help="prepare mailboxes")
    mailbox_commands = mailboxes.add_subparsers(dest="mailbox_command", required=True)
    create = mailbox_commands.add_parser("create", help="create mailboxes for a user")
    create.add_argument("--state", required=True)
    create.add_argument("--user", required=True)
    create.add_argument("names", nargs="+", metavar="NAME")
    create.set_defaults(handler=create_handler)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Throwaway Dovecot IMAP server for tests.")
    commands = parser.add_subparsers(dest="command", required=True)

    start = commands.add_parser("start", help="make the state folder and start the server")
    start.add_argument("--state", required=True, help="state folder (created when missing, must be fresh)")
    start.add_argument("--user", action="append", type=parse_user, required=True, metavar="NAME:PASSWORD")
    start.add_argument("--no-literal-plus", dest="literal_plus", action="store_false",
                       help="announce the capability list without LITERAL+")
    start.add_argument("--literal-minus", action="store_true", help="announce LITERAL- (use with --no-literal-plus)")
    start.add_argument("--no-multiappend", dest="multiappend", action="store_false",
                       help="announce the capability list without MULTIAPPEND")
    start.add_argument("--no-binary", dest="binary", action="store_false",
                       help="announce the capability list without BINARY")
    start.add_argument("--no-fsync", dest="fsync", action="store_false",
                       help="store messages without flushing each to the disk")
    start.add_argument("--max-mail-size", type=int, metavar="N", help="refuse APPEND of more than N bytes")
    start.add_argument("--announce-limit", action="store_true",
                       help="announce the --max-mail-size limit as APPENDLIMIT=N")
    start.add_argument("--cert", choices=CERT_CHOICES, default="good", help="which server certificate to present")
    start.add_argument("--starttls", action="store_true",
                       help="listen without TLS and offer STARTTLS (no login before it) instead of implicit TLS")
    start.add_argument("--oauth2-introspection-url", type=loopback_url, metavar="URL",
                       help="enable XOAUTH2/OAUTHBEARER against this token introspection endpoint")
    start.add_argument("--rawlog", action="store_true", help="record post-login sessions in STATE/rawlog/USER")
    start.add_argument("--owner-pid", type=int, metavar="PID", help="stop the server when this process ends")
    start.set_defaults(handler=command_start)

    add_stop_and_mailbox_commands(commands, command_stop, command_mailboxes_create)
    return parser.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    if args.command == "start" and os.geteuid() != 0:
        print("dovecot.py: start needs root (mail is stored as nobody)", file=sys.stderr)
        return 1
    try:
        args.handler(args)
    except ServerError as error:
        print(f"dovecot.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

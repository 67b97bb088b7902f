#!/usr/bin/env python3
"""Throwaway Courier-IMAP 5.0 server on 127.0.0.1 for integration tests.

  courier.py start --state DIR --user NAME:PASSWORD [...] [--max-mail-size N] [--cert C] [--owner-pid PID]
      Makes a test CA and certificates (as dovecot.py does), a user database and a Maildir per user in DIR,
      starts Courier's authdaemond and couriertcpd with couriertls (implicit TLS) on a free port, waits until it
      greets, logs in once as each user and prints one JSON line: {"port", "ca_file", "pid", "state_dir",
      "log_file", "personal_prefix", "delimiter"}.
  courier.py stop --state DIR
      Stops the server started in DIR, waits until all its processes are gone, and prints {"stopped": PID}.
  courier.py mailboxes create --state DIR --user NAME MAILBOX...
      Creates mailboxes (UTF-8 names, "/" separates levels) below the user's INBOX; prints {"created": [...]}.

Errors go to stderr with exit code 1. With --owner-pid, a watchdog stops the server when that process ends
without stopping it (a crashed test).

The settings are the package's own (/etc/courier/imapd and imapd-ssl as shipped), so is the namespace: "INBOX."
with "." as delimiter. Courier's authentication library reads fixed paths (/etc/courier, the socket folder
/run/courier/authdaemon): the server's namespace has folders of the state folder mounted there, so that the
system's files stay untouched and servers can run side by side.

Runs as root: couriertls drops to the courier user, the mail processes to nobody. courier-imap comes unpacked from
scripts/install-test-servers.
"""

import base64
import grp
import hashlib
import os
import pwd
import sys
import time
from pathlib import Path

import server_common
from server_common import CACHE, START_TIMEOUT_S, ServerError, run_tool, spawn, write_private, write_served_pem

PACKAGE = CACHE / "courier-imap/root"
IMAPD = PACKAGE / "usr/bin/imapd"
IMAPLOGIN = PACKAGE / "usr/lib/courier/courier/imaplogin"
PACKAGE_SETTINGS = (PACKAGE / "etc/courier/imapd", PACKAGE / "etc/courier/imapd-ssl")
AUTHDAEMOND = "/usr/lib/courier/courier-authlib/authdaemond"
COURIERTCPD = "/usr/sbin/couriertcpd"
MAKEUSERDB = "/usr/sbin/makeuserdb"
MAILDIRMAKE = "/usr/bin/maildirmake"
DH_PARAMS = "/etc/courier/dhparams.pem"  # made by courier-base when installed
SYSTEM_ETC = "/etc/courier"
SOCKET_FOLDER = "/run/courier/authdaemon"
MAIL_USER, MAIL_GROUP = "nobody", "nogroup"

# How the package's init script (imapd-ssl) runs the server, with its settings in the environment; without its
# -access file, which has no rules as packaged.
RUN_IMAPD = ('set -a; . "$0"; ulimit -v "$IMAP_ULIMITD"; exec "$1" -address="$SSLADDRESS" -maxprocs="$MAXDAEMONS" '
             '-maxperip="$MAXPERIP" $TCPDOPTS "$SSLPORT" "$COURIERTLS" -server -tcpd -user=courier "$2" "$3" '
             '"$MAILDIRPATH"')


class Courier(server_common.Server):
    name = "courier"
    service_users = ("courier", MAIL_USER)

    def __init__(self, state_dir):
        super().__init__(state_dir)
        self.etc = self.root / "etc"  # mounted on /etc/courier
        self.socket_folder = self.root / "authdaemon"  # mounted on /run/courier/authdaemon
        self.home = self.root / "home"
        self.settings = self.root / "imapd.env"
        self.tls_cache = self.root / "tls-cache"

    def required_files(self):
        return [(IMAPD, "courier-imap, unpacked by scripts/install-test-servers"),
                (IMAPLOGIN, "courier-imap, unpacked by scripts/install-test-servers"),
                (COURIERTCPD, "package courier-base"), (MAILDIRMAKE, "package courier-base"),
                (DH_PARAMS, "package courier-base"),
                (AUTHDAEMOND, "package courier-authdaemon"), (MAKEUSERDB, "package courier-authlib-userdb")]

    def prepare(self, args):
        courier = pwd.getpwnam("courier").pw_uid, grp.getgrnam("courier").gr_gid
        mail = pwd.getpwnam(MAIL_USER).pw_uid, grp.getgrnam(MAIL_GROUP).gr_gid
        ensure_socket_mount_point(courier)
        self.etc.mkdir()
        (self.etc / "authdaemonrc").write_text('authmodulelist="authuserdb"\ndaemons=5\n'
                                               f'authdaemonvar={SOCKET_FOLDER}\nDEBUG_LOGIN=0\n'
                                               'DEFAULTOPTIONS=""\nLOGGEROPTS=""\n')
        dh_params = self.etc / "dhparams.pem"
        dh_params.write_bytes(Path(DH_PARAMS).read_bytes())
        os.chown(dh_params, 0, courier[1])
        os.chmod(dh_params, 0o640)
        self.socket_folder.mkdir(mode=0o750)
        os.chown(self.socket_folder, *courier)
        self.home.mkdir(mode=0o755)
        records = []
        for name, password in args.user:
            home = self.home / name
            home.mkdir(mode=0o700)
            run_tool([MAILDIRMAKE, home / "Maildir"])
            if args.max_mail_size is not None:
                # A Maildir++ quota: Courier-IMAP has no limit for one message.
                run_tool([MAILDIRMAKE, "-q", f"{args.max_mail_size}S", home / "Maildir"])
            run_tool(["chown", "-R", f"{mail[0]}:{mail[1]}", home])
            digest = base64.b64encode(hashlib.sha256(password.encode("utf-8")).digest()).decode("ascii")
            records.append(f"{name}\tuid={mail[0]}|gid={mail[1]}|home={home}|mail={home / 'Maildir'}"
                           f"|systempw={{SHA256}}{digest}\n")
        write_private(self.etc / "userdb", "".join(records))
        run_tool([MAKEUSERDB, "-f", self.etc / "userdb"])
        write_served_pem(self, args.cert, courier)
        write_private(self.tls_cache, b"", courier)

    def configure(self, args, port):
        package = "".join(path.read_text() for path in PACKAGE_SETTINGS)
        self.settings.write_text(f"""{package}
# Generated by courier.py for one test run: what differs from the package's settings above.
SSLADDRESS=127.0.0.1
SSLPORT={port}
IMAP_TLS=1
TLS_CERTFILE={self.served_pem}
TLS_DHPARAMS={SYSTEM_ETC}/dhparams.pem
TLS_CACHEFILE={self.tls_cache}
""")

    def mount(self):
        run_tool(["mount", "--bind", self.etc, SYSTEM_ETC])
        run_tool(["mount", "--bind", self.socket_folder, SOCKET_FOLDER])

    def start_daemons(self, log):
        authdaemond = spawn(["env", "-i", "/bin/sh", "-c", 'set -a; . "$0"; exec "$1"', f"{SYSTEM_ETC}/authdaemonrc",
                             AUTHDAEMOND], log)
        # A login before the socket exists would fail.
        deadline = time.monotonic() + START_TIMEOUT_S
        while not (self.socket_folder / "socket").exists():
            if authdaemond.poll() is not None or time.monotonic() > deadline:
                raise ServerError("authdaemond did not open its socket")
            time.sleep(0.02)
        imapd = spawn(["env", "-i", "/bin/sh", "-c", RUN_IMAPD, self.settings, COURIERTCPD, IMAPLOGIN, IMAPD], log)
        return {"authdaemond": authdaemond, "couriertcpd": imapd}


def ensure_socket_mount_point(courier):
    """The package's tmpfiles.d entry makes the folder at boot; where that did not run, it is made as it says."""
    for folder, mode, owner in (("/run/courier", 0o775, (0, courier[1])), (SOCKET_FOLDER, 0o750, courier)):
        if not os.path.isdir(folder):
            os.mkdir(folder, mode)
            os.chown(folder, *owner)
            os.chmod(folder, mode)


if __name__ == "__main__":
    sys.exit(server_common.main(
        Courier, sys.argv[1:], "Throwaway Courier-IMAP server for tests.",
        "make each user's Maildir++ quota N bytes (Courier-IMAP has no limit for one message): a message larger "
        "than N is refused, and so is any once the mailbox holds N bytes"))

#!/usr/bin/env python3
"""The sync-tool peer of the upload benchmark: mbsync pushing a Maildir of the files to the mailbox, with each
file's mtime set to its Date header and CopyArrivalDate, so that it sends the message's date as the program does.
The time is mbsync's run alone. Prints {"messages", "bytes", "seconds"} as JSON."""
import argparse
import email.utils
import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import time


def date_of(raw):
    for line in raw.split(b"\r\n\r\n", 1)[0].split(b"\r\n"):
        if line.lower().startswith(b"date:"):
            return email.utils.parsedate_to_datetime(line[5:].strip().decode("ascii", "replace")).timestamp()
    raise SystemExit("a message without a Date header")


def main():
    parser = argparse.ArgumentParser()
    for name in ("port", "ca_file", "user", "password", "mailbox", "folder"):
        parser.add_argument(name)
    args = parser.parse_args()
    if shutil.which("mbsync") is None:
        raise SystemExit("mbsync is not installed (Debian package isync)")
    files = sorted(pathlib.Path(args.folder).glob("*.eml"))
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        maildir = work / "maildir"
        for part in ("cur", "new", "tmp"):
            (maildir / part).mkdir(parents=True)
        total = 0
        for number, path in enumerate(files):
            raw = path.read_bytes()
            total += len(raw)
            target = maildir / "cur" / f"{number}.bench:2,"
            target.write_bytes(raw)
            stamp = date_of(raw)
            os.utime(target, (stamp, stamp))
        (work / "state").mkdir()
        password = args.password.replace("\\", "\\\\").replace('"', '\\"')
        # The test certificate names localhost.
        (work / "mbsyncrc").write_text(f"""IMAPAccount bench
Host localhost
Port {args.port}
User {args.user}
Pass "{password}"
SSLType IMAPS
CertificateFile {args.ca_file}

IMAPStore far
Account bench

MaildirStore near
Inbox {maildir}

Channel up
Far :far:{args.mailbox}
Near :near:INBOX
Sync Push New
Create None
Expunge None
CopyArrivalDate yes
SyncState {work / "state"}/
""")
        started = time.monotonic()
        subprocess.run(["mbsync", "-q", "-c", str(work / "mbsyncrc"), "up"], check=True)
        seconds = time.monotonic() - started
    print(json.dumps({"messages": len(files), "bytes": total, "seconds": seconds}))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The reference client for the upload benchmark: a plain imaplib loop, one connection, one APPEND per message
with the Date header as internal date. Prints {"messages": N, "bytes": B, "seconds": S} as JSON."""
import argparse
import email.utils
import imaplib
import json
import pathlib
import ssl
import time


def internal_date(raw):
    for line in raw.split(b"\r\n\r\n", 1)[0].split(b"\r\n"):
        if line.lower().startswith(b"date:"):
            parsed = email.utils.parsedate_to_datetime(line[5:].strip().decode("ascii", "replace"))
            return imaplib.Time2Internaldate(parsed)
    return None


def main():
    parser = argparse.ArgumentParser()
    for name in ("port", "ca_file", "user", "password", "mailbox", "folder"):
        parser.add_argument(name)
    args = parser.parse_args()
    files = sorted(pathlib.Path(args.folder).glob("*.eml"))
    context = ssl.create_default_context(cafile=args.ca_file)
    started = time.monotonic()
    total = 0
    with imaplib.IMAP4_SSL("127.0.0.1", int(args.port), ssl_context=context) as client:
        client.login(args.user, args.password)
        for path in files:
            raw = path.read_bytes()
            total += len(raw)
            status, _ = client.append(args.mailbox, None, internal_date(raw), raw)
            if status != "OK":
                raise SystemExit(f"APPEND refused for {path.name}")
        client.logout()
    print(json.dumps({"messages": len(files), "bytes": total, "seconds": time.monotonic() - started}))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""An IMAP client independent of Postlift's, to see what a server really holds (and to set up states).

  imap_probe.py inspect --port P --ca-file CA --user U --password PW [--raw] [--mailbox NAME] [--server-name NAME]
      Prints one JSON line: the greeting's and the post-login capabilities, and every mailbox (decoded name)
      with its messages: uid, INTERNALDATE as given and as a UTC instant, flags, RFC822.SIZE, the sha256 of
      BODY.PEEK[] and, with --raw, the bytes in base64. With --mailbox only that mailbox's messages are read.
  imap_probe.py append --port P --ca-file CA --user U --password PW --mailbox NAME --file F
                         [--date "03-Mar-2009 14:05:07 +0900"] [--flags "\\Seen"]
      Appends a file (bare LF is sent as CRLF) and prints {"uid": N}.

Only the given CA is trusted; the certificate must be valid for the host (or --server-name). On failure the
exit code is 1 and the JSON line is {"error": "connection"|"certificate"|"login"|"imap"|"file", "message": ...,
"verify_code": N (certificate errors only)}.
"""

import argparse
import base64
import datetime
import hashlib
import imaplib
import json
import re
import ssl
import sys

TIMEOUT_S = 30
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
INTERNALDATE = re.compile(r"^ ?(\d{1,2})-([A-Z][a-z]{2})-(\d{4}) (\d{2}):(\d{2}):(\d{2}) ([+-])(\d{2})(\d{2})$")
LIST_LINE = re.compile(rb'^\((?P<attributes>[^)]*)\) (?P<delimiter>NIL|"(?:[^"\\]|\\.)*") (?P<name>.*)$')


class Failure(Exception):
    def __init__(self, kind, message, verify_code=None):
        super().__init__(message)
        self.kind = kind
        self.verify_code = verify_code


# --- mailbox names: modified UTF-7 (RFC 3501 section 5.1.3) and quoted strings -------------------------

def decode_mailbox_name(raw):
    out = []
    position = 0
    while position < len(raw):
        shift = raw.find("&", position)
        if shift < 0:
            out.append(raw[position:])
            break
        out.append(raw[position:shift])
        end = raw.index("-", shift)
        chunk = raw[shift + 1:end]
        if chunk:
            data = chunk.replace(",", "/")
            out.append(base64.b64decode(data + "=" * (-len(data) % 4), validate=True).decode("utf-16-be"))
        else:
            out.append("&")
        position = end + 1
    return "".join(out)


def encode_mailbox_name(name):
    out = []
    pending = []

    def flush():
        if pending:
            data = base64.b64encode("".join(pending).encode("utf-16-be")).decode("ascii")
            out.append("&" + data.rstrip("=").replace("/", ",") + "-")
            pending.clear()

    for char in name:
        if " " <= char <= "~":
            flush()
            out.append("&-" if char == "&" else char)
        else:
            pending.append(char)
    flush()
    return "".join(out)


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def unquote(text):
    return re.sub(r"\\(.)", r"\1", text[1:-1])


# --- connection -------------------------------------------------------------------------------------------

class VerifiedImap(imaplib.IMAP4_SSL):
    """IMAP4_SSL that checks the certificate against a chosen name instead of the address it connects to."""

    def __init__(self, host, port, context, server_name):
        self._server_name = server_name
        super().__init__(host, port, ssl_context=context, timeout=TIMEOUT_S)

    def _create_socket(self, timeout):
        sock = imaplib.IMAP4._create_socket(self, timeout)
        return self.ssl_context.wrap_socket(sock, server_hostname=self._server_name)


def connect(args):
    context = ssl.create_default_context(cafile=args.ca_file)
    try:
        connection = VerifiedImap(args.host, args.port, context, args.server_name or args.host)
    except ssl.SSLCertVerificationError as error:
        raise Failure("certificate", error.verify_message, error.verify_code)
    except (OSError, imaplib.IMAP4.error) as error:
        raise Failure("connection", str(error))
    credentials = f"\0{args.user}\0{args.password}".encode()
    try:
        # AUTHENTICATE PLAIN carries UTF-8; imaplib's LOGIN is ASCII only.
        connection.authenticate("PLAIN", lambda _: credentials)
    except imaplib.IMAP4.abort as error:
        raise Failure("connection", str(error))
    except imaplib.IMAP4.error as error:
        raise Failure("login", str(error))
    return connection


def close(connection):
    try:
        connection.logout()
    except (OSError, imaplib.IMAP4.error):
        pass  # the result or failure at hand matters more than a clean goodbye


def checked(response, what):
    status, data = response
    if status != "OK":
        raise Failure("imap", f"{what}: {status} {data!r}")
    return data


def capabilities_in(text):
    match = re.search(r"\[CAPABILITY ([^\]]*)\]", text)
    return match.group(1).split() if match else []


# --- inspect ----------------------------------------------------------------------------------------------

def utc_instant(internal_date):
    match = INTERNALDATE.match(internal_date)
    if not match or match.group(2) not in MONTHS:
        raise Failure("imap", f"unexpected INTERNALDATE {internal_date!r}")
    day, month, year, hour, minute, second, sign, zone_hours, zone_minutes = match.groups()
    local = datetime.datetime(int(year), MONTHS.index(month) + 1, int(day), int(hour), int(minute), int(second))
    offset = datetime.timedelta(hours=int(zone_hours), minutes=int(zone_minutes))
    utc = local - offset if sign == "+" else local + offset
    return utc.strftime("%Y-%m-%dT%H:%M:%SZ")


def mailbox_names(connection):
    mailboxes = []
    data = checked(connection.list('""', "*"), "LIST")
    for item in data:
        # A name sent as a literal arrives as (line ending in {n}, name).
        line, literal = (item[0], item[1]) if isinstance(item, tuple) else (item, None)
        match = LIST_LINE.match(line)
        if not match:
            raise Failure("imap", f"unexpected LIST line {line!r}")
        raw = literal.decode("ascii") if literal is not None else match.group("name").decode("ascii")
        if literal is None and raw.startswith('"'):
            raw = unquote(raw)
        attributes = match.group("attributes").decode("ascii").split()
        mailboxes.append((raw, attributes))
    return mailboxes


def parse_message(meta, body, with_raw):
    def field(pattern):
        match = re.search(pattern, meta)
        if not match:
            raise Failure("imap", f"FETCH reply without {pattern}: {meta!r}")
        return match.group(1)

    internal_date = field(r'INTERNALDATE "([^"]*)"')
    # \Recent only says whether this session is the first to see a message: drop it so results do not
    # depend on which test looked first.
    flags = [flag for flag in field(r"FLAGS \(([^)]*)\)").split() if flag != "\\Recent"]
    message = {
        "uid": int(field(r"UID (\d+)")),
        "internal_date": internal_date,
        "internal_date_utc": utc_instant(internal_date),
        "flags": flags,
        "size": int(field(r"RFC822\.SIZE (\d+)")),
        "sha256": hashlib.sha256(body).hexdigest(),
    }
    if with_raw:
        message["raw"] = base64.b64encode(body).decode("ascii")
    return message


def fetch_messages(connection, raw_name, with_raw):
    count = int(checked(connection.select(quote(raw_name), readonly=True), "EXAMINE")[0])
    if count == 0:
        return []
    data = checked(connection.fetch("1:*", "(UID INTERNALDATE FLAGS RFC822.SIZE BODY.PEEK[])"), "FETCH")
    messages = []
    for index, item in enumerate(data):
        if not isinstance(item, tuple):
            continue
        # The items after the literal, if any, come as the next element (b' UID 5)' or b')').
        tail = data[index + 1] if index + 1 < len(data) and isinstance(data[index + 1], bytes) else b""
        messages.append(parse_message((item[0] + tail).decode("latin-1"), item[1], with_raw))
    return sorted(messages, key=lambda message: message["uid"])


def command_inspect(args):
    connection = connect(args)
    try:
        result = {
            "greeting_capabilities": capabilities_in(connection.welcome.decode("latin-1")),
            # The last line is this command's: imaplib files the login reply's [CAPABILITY] code under the same key.
            "capabilities": checked(connection.capability(), "CAPABILITY")[-1].decode("ascii").split(),
            "mailboxes": [],
        }
        for raw_name, attributes in mailbox_names(connection):
            selectable = not {"\\Noselect", "\\NonExistent"} & {a.title() for a in attributes}
            wanted = args.mailbox is None or decode_mailbox_name(raw_name) == args.mailbox
            result["mailboxes"].append({
                "name": decode_mailbox_name(raw_name),
                "attributes": attributes,
                "messages": fetch_messages(connection, raw_name, args.raw) if selectable and wanted else [],
            })
        return result
    finally:
        close(connection)


def command_append(args):
    try:
        with open(args.file, "rb") as source:
            message = source.read()
    except OSError as error:
        raise Failure("file", str(error))
    connection = connect(args)
    try:
        date = quote(args.date) if args.date else None
        data = checked(connection.append(quote(encode_mailbox_name(args.mailbox)), args.flags, date, message),
                       "APPEND")
        match = re.search(rb"\[APPENDUID \d+ (\d+)\]", data[0])
        return {"uid": int(match.group(1)) if match else None}
    finally:
        close(connection)


def command_delete(args):
    connection = connect(args)
    try:
        checked(connection.select(quote(encode_mailbox_name(args.mailbox))), "SELECT")
        checked(connection.uid("STORE", args.uids, "+FLAGS.SILENT", "(\\Deleted)"), "UID STORE")
        checked(connection.expunge(), "EXPUNGE")
        return {}
    finally:
        close(connection)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Independent IMAP client for checking test results.")
    commands = parser.add_subparsers(dest="command", required=True)
    for name, handler in (("inspect", command_inspect), ("append", command_append), ("delete", command_delete)):
        command = commands.add_parser(name)
        command.add_argument("--host", default="127.0.0.1")
        command.add_argument("--port", type=int, required=True)
        command.add_argument("--ca-file", required=True, help="the only CA trusted")
        command.add_argument("--server-name", help="name the certificate must be valid for (default: --host)")
        command.add_argument("--user", required=True)
        command.add_argument("--password", required=True)
        command.set_defaults(handler=handler)
        if name == "inspect":
            command.add_argument("--raw", action="store_true", help="include each message's bytes in base64")
            command.add_argument("--mailbox", help="UTF-8 name: read only this mailbox's messages")
        elif name == "delete":
            command.add_argument("--mailbox", required=True, help="UTF-8 name")
            command.add_argument("--uids", required=True, help='UID set, e.g. "3,7"')
        else:
            command.add_argument("--mailbox", required=True, help="UTF-8 name")
            command.add_argument("--file", required=True)
            command.add_argument("--date", help='internal date, e.g. "03-Mar-2009 14:05:07 +0900"')
            command.add_argument("--flags", help='e.g. "\\Seen \\Flagged"')
    return parser.parse_args(argv)


def print_json(value):
    sys.stdout.buffer.write(json.dumps(value, ensure_ascii=False).encode("utf-8") + b"\n")
    sys.stdout.flush()


def main(argv):
    args = parse_args(argv)
    try:
        print_json(args.handler(args))
    except Failure as failure:
        error = {"error": failure.kind, "message": str(failure)}
        if failure.verify_code is not None:
            error["verify_code"] = failure.verify_code
        print_json(error)
        return 1
    except (OSError, imaplib.IMAP4.abort) as error:
        print_json({"error": "connection", "message": str(error)})
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

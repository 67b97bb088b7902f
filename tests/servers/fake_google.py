#!/usr/bin/env python3
"""Fake Google OAuth 2.0 endpoints on 127.0.0.1 for integration tests (Python standard library only).

  fake_google.py start --state DIR [options]
      Makes a test CA (or signs with --ca-dir's ca.crt and ca.key) and a certificate for IP:127.0.0.1, starts
      the server in the background on free ports and prints one JSON line:
      {"port", "base_url", "ca_file", "pid", "state_dir", "request_log", "introspection_url"}.
  fake_google.py stop --state DIR
      Stops the server started in DIR, waits until it is gone, and prints {"stopped": PID}.

Endpoints on base_url (HTTPS):
  POST /oauth2/v4/token   the authorization-code and refresh-token grants. Every form parameter is checked
                          against the options; the answers are Google's (status, JSON members, layout).
  POST /common/oauth2/v2.0/devicecode, /common/oauth2/v2.0/token
                          Microsoft's identity platform for a public client (no secret): the code grant with PKCE,
                          the device-code grant (the first poll is "authorization_pending", the next one grants) and
                          the refresh-token grant,
                          with the IMAP and offline_access scopes; the same tokens as Google's.
  POST /introspect        RFC 7662 token introspection (form "token=..."): {"active": true, "username": USER}
                          for the access token, else {"active": false}.
  GET  /m8/feeds/groups/default/full, /m8/feeds/contacts/default/full
                          the contact feeds, answered from STATE/groups-feed.answer and STATE/contacts-feed.answer:
                          one JSON line {"status", "content_type"}, then the body's bytes. The file is read on every
                          request, so a test may replace it (atomically) between requests. Without it: 404, no body.
  GET  /v1/contactGroups, /v1/people/me/connections
                          the People API, answered the same way from STATE/people-groups-feed.answer and
                          STATE/people-connections-feed.answer; a request with pageToken=T from
                          STATE/people-...-feed-T.answer (T made of letters, digits, "-" and "_").
introspection_url is the same /introspect on a plain-HTTP port: Dovecot's oauth2 passdb is pointed at http.

Every request is appended to request_log before it is answered, one JSON object per line:
{"method", "path", "query", "headers": [[name, value]...], "content_type", "body", "form": [[name, value]...]}.

Errors go to stderr with exit code 1. With --owner-pid the server ends when that process ends (a crashed test).
"""

import argparse
import functools
import json
import os
import select
import shutil
import signal
import ssl
import sys
import threading
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qsl, urlsplit

from dovecot import ServerError, make_ca, make_server_cert, run_tool

START_TIMEOUT_S = 20.0
STOP_TIMEOUT_S = 10.0
CONNECTION_TIMEOUT_S = 30.0
OUT_OF_BAND = "urn:ietf:wg:oauth:2.0:oob"
FORM_TYPE = "application/x-www-form-urlencoded"
ANSWERS = ("google", "not-json", "server-error", "hang")


class StatePaths:
    """Where everything of one server lives inside its state folder."""

    def __init__(self, state_dir):
        self.root = Path(state_dir).resolve()
        self.tls = self.root / "tls"
        self.requests = self.root / "requests.jsonl"
        self.log = self.root / "server.log"
        self.info = self.root / "server.json"

    def feed_answer(self, feed, page=""):
        if not page:
            return self.root / f"{feed}-feed.answer"
        if not all(c.isascii() and (c.isalnum() or c in "-_") for c in page):
            return self.root / "no-such.answer"
        return self.root / f"{feed}-feed-{page}.answer"


def make_certificates(paths, ca_dir):
    paths.tls.mkdir(mode=0o700)
    if ca_dir:
        for name in ("ca.crt", "ca.key"):
            shutil.copyfile(Path(ca_dir) / name, paths.tls / name)
    else:
        make_ca(paths.tls, "ca", "Postlift Fake Google Test CA")
    # An EC key: made in no time, which adds up over one server per test.
    run_tool(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
              "-out", paths.tls / "server.key"])
    make_server_cert(paths.tls, "server", "ca", "IP:127.0.0.1")


# --- Google's answers -------------------------------------------------------------------------------------

def json_answer(status, members):
    # Google lays its token answers out over several lines with two-space indentation.
    return status, "application/json; charset=utf-8", json.dumps(members, indent=2) + "\n"


def oauth_error(status, error, description):
    return json_answer(status, {"error": error, "error_description": description})


def expected_token_parameters(options, grant_type):
    """The exact parameters a correct request of this grant carries, or None for an unknown grant."""
    client = {"client_id": options.client_id, "client_secret": options.client_secret}
    if grant_type == "authorization_code":
        expected = {**client, "code": options.code, "grant_type": grant_type, "redirect_uri": options.redirect_uri}
        if options.code_verifier or options.any_code_verifier:
            expected["code_verifier"] = options.code_verifier
        return expected
    if grant_type == "refresh_token":
        return {**client, "grant_type": grant_type, "refresh_token": options.refresh_token}
    return None


def token_endpoint(options, request):
    if options.answer == "hang":
        threading.Event().wait()
    if options.answer == "server-error":
        return json_answer(500, {"error": "internal_failure", "error_description": "Backend Error"})
    if options.answer == "not-json":
        return 200, "text/html; charset=utf-8", "<html><body>Service temporarily unavailable</body></html>\n"

    if request["content_type"] != FORM_TYPE:
        return oauth_error(400, "invalid_request", f"Content-Type must be {FORM_TYPE}")
    names = [name for name, _ in request["form"]]
    duplicates = sorted({name for name in names if names.count(name) > 1})
    if duplicates:
        return oauth_error(400, "invalid_request", f"Duplicate parameters: {', '.join(duplicates)}")
    form = dict(request["form"])
    if form.get("client_id") != options.client_id or form.get("client_secret") != options.client_secret:
        return oauth_error(401, "invalid_client", "Unauthorized")
    expected = expected_token_parameters(options, form.get("grant_type"))
    if expected is None:
        return oauth_error(400, "unsupported_grant_type", "Invalid grant_type: " + form.get("grant_type", ""))
    missing = sorted(expected.keys() - form.keys())
    unexpected = sorted(form.keys() - expected.keys())
    if missing or unexpected:
        return oauth_error(400, "invalid_request", f"Missing: {', '.join(missing)}; unexpected: {', '.join(unexpected)}")
    if form["grant_type"] == "refresh_token":
        if form["refresh_token"] != options.refresh_token:
            return oauth_error(400, "invalid_grant", "Bad Request")
        return json_answer(200, {"access_token": options.access_token, "expires_in": 3599, "token_type": "Bearer"})
    if options.redirect_uri and form["redirect_uri"] != options.redirect_uri:
        return oauth_error(400, "redirect_uri_mismatch", "Bad Request")
    verifier_ok = options.any_code_verifier or form.get("code_verifier") == expected.get("code_verifier")
    if form["code"] != options.code or not verifier_ok:
        return oauth_error(400, "invalid_grant", "Bad Request")
    return json_answer(200, {"access_token": options.access_token, "expires_in": 3599,
                             "refresh_token": options.refresh_token, "token_type": "Bearer"})


# --- Microsoft's identity platform (v2 endpoints, tenant "common"), as a public client: no secret --------------

MICROSOFT_SCOPES = {"https://outlook.office.com/IMAP.AccessAsUser.All", "offline_access"}
DEVICE_CODE = "microsoft-device-code"
USER_CODE = "ABCD-EFGH"
DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code"
device_polls = {"count": 0}


def microsoft_device_code(options, request):
    form = dict(request["form"])
    if form.get("client_id") != options.client_id:
        return oauth_error(400, "unauthorized_client", "AADSTS700016: Application not found")
    if set(form.get("scope", "").split()) != MICROSOFT_SCOPES:
        return oauth_error(400, "invalid_scope", "AADSTS70011: The provided value for scope is not valid")
    uri = "https://microsoft.com/devicelogin"
    return json_answer(200, {"user_code": USER_CODE, "device_code": DEVICE_CODE, "verification_uri": uri,
                             "expires_in": 900, "interval": 1,
                             "message": f"To sign in, use a web browser to open the page {uri} and enter the code "
                                        f"{USER_CODE} to authenticate."})


def microsoft_token(options, request):
    form = dict(request["form"])
    if form.get("client_id") != options.client_id or "client_secret" in form:
        return oauth_error(401, "invalid_client", "AADSTS7000218: public client")
    grant = form.get("grant_type")
    if grant == DEVICE_GRANT:
        if form.get("device_code") != DEVICE_CODE:
            return oauth_error(400, "expired_token", "AADSTS70019: the code has expired")
        # The user signs in on another device while the program polls: the first poll is too early.
        device_polls["count"] += 1
        if device_polls["count"] == 1:
            return oauth_error(400, "authorization_pending", "AADSTS70016: OAuth 2.0 device flow error")
    elif grant == "authorization_code":
        if form.get("code") != options.code or not form.get("code_verifier") or not form.get("redirect_uri"):
            return oauth_error(400, "invalid_grant", "AADSTS70000: the code or its verifier is wrong")
    elif grant == "refresh_token":
        if form.get("refresh_token") != options.refresh_token:
            return oauth_error(400, "invalid_grant", "AADSTS70008: The refresh token has expired")
        if set(form.get("scope", "").split()) != MICROSOFT_SCOPES:
            return oauth_error(400, "invalid_scope", "AADSTS70011: The provided value for scope is not valid")
    else:
        return oauth_error(400, "unsupported_grant_type", "AADSTS70003: unsupported grant type")
    return json_answer(200, {"token_type": "Bearer", "scope": " ".join(sorted(MICROSOFT_SCOPES)), "expires_in": 3599,
                             "access_token": options.access_token, "refresh_token": options.refresh_token})


def introspection_endpoint(options, request):
    token = dict(request["form"]).get("token")
    if token == options.access_token:
        return json_answer(200, {"active": True, "username": options.user})
    return json_answer(200, {"active": False})


def contact_feed(feed, options, request):
    """The answer the test wrote for this feed (FakeGoogle::SetContactFeed); the body goes out as bytes."""
    page = dict(parse_qsl(request["query"], keep_blank_values=True)).get("pageToken", "")
    try:
        answer = StatePaths(options.state).feed_answer(feed, page).read_bytes()
    except FileNotFoundError:
        return 404, "text/plain; charset=utf-8", b""
    head, _, body = answer.partition(b"\n")
    head = json.loads(head)
    return head["status"], head["content_type"], body


HTTPS_ROUTES = {
    ("POST", "/oauth2/v4/token"): token_endpoint,
    ("POST", "/common/oauth2/v2.0/devicecode"): microsoft_device_code,
    ("POST", "/common/oauth2/v2.0/token"): microsoft_token,
    ("POST", "/introspect"): introspection_endpoint,
}
PLAIN_ROUTES = {
    ("POST", "/introspect"): introspection_endpoint,
}
# Contact feeds, GET by path prefix.
CONTACT_FEEDS = {
    "/m8/feeds/groups/default/full": functools.partial(contact_feed, "groups"),
    "/m8/feeds/contacts/default/full": functools.partial(contact_feed, "contacts"),
    "/v1/contactGroups": functools.partial(contact_feed, "people-groups"),
    "/v1/people/me/connections": functools.partial(contact_feed, "people-connections"),
}


def find_route(routes, method, path):
    route = routes.get((method, path))
    if route is None and routes is HTTPS_ROUTES and method == "GET":
        route = next((feed for prefix, feed in CONTACT_FEEDS.items() if path.startswith(prefix)), None)
    return route


# --- the server -------------------------------------------------------------------------------------------

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def dispatch(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", errors="replace")
        url = urlsplit(self.path)
        request = {"method": self.command, "path": url.path, "query": url.query,
                   "headers": [[name, value] for name, value in self.headers.items()],
                   "content_type": self.headers.get("Content-Type", ""),
                   "body": body, "form": [list(pair) for pair in parse_qsl(body, keep_blank_values=True)]}
        self.server.record(request)
        route = find_route(self.server.routes, self.command, url.path)
        if route is None:
            status, content_type, text = 404, "text/plain; charset=utf-8", "Not Found\n"
        else:
            status, content_type, text = route(self.server.options, request)
        payload = text if isinstance(text, bytes) else text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def log_message(self, format, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), format % args))


class FakeServer(ThreadingHTTPServer):
    """A threading HTTP server whose connections are TLS when it has a context; handshakes run per thread."""

    daemon_threads = True

    def __init__(self, options, routes, paths, lock, context=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.options = options
        self.routes = routes
        self.paths = paths
        self.lock = lock
        self.context = context

    def finish_request(self, request, client_address):
        request.settimeout(CONNECTION_TIMEOUT_S)
        if self.context is not None:
            try:
                request = self.context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as error:
                # A client that refuses our certificate ends here, as the tests want it to.
                sys.stderr.write(f"TLS handshake with {client_address} failed: {error}\n")
                return
        with request:
            self.RequestHandlerClass(request, client_address, self)

    def record(self, request):
        with self.lock, open(self.paths.requests, "a", encoding="utf-8") as log:
            log.write(json.dumps(request, ensure_ascii=False) + "\n")

    def port(self):
        return self.server_address[1]


def watch_owner(owner_pid):
    try:
        owner = os.pidfd_open(owner_pid)
    except ProcessLookupError:
        os._exit(0)
    select.select([owner], [], [])
    os._exit(0)


def serve(args, paths, ready_fd):
    """Runs in the background process: binds, reports on ready_fd, serves until stopped."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(paths.tls / "server.crt", paths.tls / "server.key")
    lock = threading.Lock()
    paths.requests.touch()
    servers = [FakeServer(args, HTTPS_ROUTES, paths, lock, context), FakeServer(args, PLAIN_ROUTES, paths, lock)]
    port = servers[0].port()
    info = {"port": port, "base_url": f"https://127.0.0.1:{port}", "ca_file": str(paths.tls / "ca.crt"),
            "pid": os.getpid(), "state_dir": str(paths.root), "request_log": str(paths.requests),
            "introspection_url": f"http://127.0.0.1:{servers[1].port()}/introspect"}
    paths.info.write_text(json.dumps(info))
    if args.owner_pid is not None:
        threading.Thread(target=watch_owner, args=(args.owner_pid,), daemon=True).start()
    threading.Thread(target=servers[1].serve_forever, daemon=True).start()
    os.write(ready_fd, (json.dumps(info) + "\n").encode())
    os.close(ready_fd)
    servers[0].serve_forever()


def command_start(args):
    paths = StatePaths(args.state)
    paths.root.mkdir(parents=True, exist_ok=True)
    if paths.info.exists():
        raise ServerError(f"{paths.root} already holds a server; use a fresh state folder")
    make_certificates(paths, args.ca_dir)
    ready_read, ready_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        # Background process: let go of the caller's terminal and pipes so that nobody waits for it.
        os.close(ready_read)
        os.setsid()
        log = os.open(paths.log, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        devnull = os.open(os.devnull, os.O_RDONLY)
        os.dup2(devnull, 0)
        os.dup2(log, 1)
        os.dup2(log, 2)
        try:
            serve(args, paths, ready_write)
        except BaseException:
            traceback.print_exc()
        finally:
            os._exit(1)
    os.close(ready_write)
    with os.fdopen(ready_read) as ready:
        answer = ready.readline() if select.select([ready], [], [], START_TIMEOUT_S)[0] else ""
    if not answer:
        stop_server(pid, paths)
        log = paths.log.read_text(errors="replace") if paths.log.exists() else ""
        raise ServerError(f"the server did not start within {START_TIMEOUT_S:.0f} s\n{log}")
    print(answer.strip(), flush=True)


def is_our_server(pid, paths):
    """True when pid still runs the server of this state folder (and is no unrelated process that got its pid)."""
    try:
        arguments = [os.fsdecode(argument) for argument in Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")]
    except OSError:
        return False
    states = [argument.removeprefix("--state=") for argument in arguments if argument.startswith("--state=")]
    states += [value for option, value in zip(arguments, arguments[1:]) if option == "--state"]
    return any(Path(state).resolve() == paths.root for state in states)


def stop_server(pid, paths):
    if not is_our_server(pid, paths):
        return
    try:
        pidfd = os.pidfd_open(pid)
    except ProcessLookupError:
        return
    try:
        signal.pidfd_send_signal(pidfd, signal.SIGTERM)
        if not select.select([pidfd], [], [], STOP_TIMEOUT_S)[0]:
            signal.pidfd_send_signal(pidfd, signal.SIGKILL)
            select.select([pidfd], [], [], STOP_TIMEOUT_S)
    finally:
        os.close(pidfd)


def command_stop(args):
    paths = StatePaths(args.state)
    pid = json.loads(paths.info.read_text())["pid"] if paths.info.exists() else None
    if pid is not None:
        stop_server(pid, paths)
    print(json.dumps({"stopped": pid}), flush=True)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Fake Google OAuth 2.0 endpoints for tests.")
    commands = parser.add_subparsers(dest="command", required=True)

    start = commands.add_parser("start", help="make the state folder and start the server")
    start.add_argument("--state", required=True, help="state folder (created when missing, must be fresh)")
    start.add_argument("--client-id", required=True)
    start.add_argument("--client-secret", required=True)
    start.add_argument("--code", required=True, help="the authorization code the code grant must carry")
    start.add_argument("--refresh-token", required=True, help="issued for the code, accepted by the refresh")
    start.add_argument("--access-token", required=True, help="issued by both grants, active for introspection")
    start.add_argument("--user", required=True, help="the user name introspection reports")
    start.add_argument("--redirect-uri", default=OUT_OF_BAND,
                       help="the redirect_uri the code grant must carry; empty: any (a loopback port is not known ahead)")
    start.add_argument("--code-verifier", help="the PKCE code_verifier the code grant must carry")
    start.add_argument("--any-code-verifier", action="store_true",
                       help="the code grant must carry a code_verifier, whatever it is (the test checks it)")
    start.add_argument("--answer", choices=ANSWERS, default="google",
                       help="how the token endpoint answers: as Google, a 200 HTML page, HTTP 500, or never")
    start.add_argument("--ca-dir", help="sign with DIR/ca.crt and DIR/ca.key instead of a new CA")
    start.add_argument("--owner-pid", type=int, metavar="PID", help="stop the server when this process ends")
    start.set_defaults(handler=command_start)

    stop = commands.add_parser("stop", help="stop the server and wait until it is gone")
    stop.add_argument("--state", required=True)
    stop.set_defaults(handler=command_stop)
    return parser.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    try:
        args.handler(args)
    except ServerError as error:
        print(f"fake_google.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

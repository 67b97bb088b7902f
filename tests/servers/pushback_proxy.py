#!/usr/bin/env python3
"""An IMAP proxy over implicit TLS that answers APPEND commands itself, as a throttling or full server would.

Usage: pushback_proxy.py --upstream-port PORT --tls-dir DIR --rules FILE

Listens on 127.0.0.1 (an unused port, printed as the first line of standard output) with DIR/good.crt and
DIR/server.key, and relays each session to the IMAP server on 127.0.0.1:PORT over TLS. FILE holds the rules as
JSON, read again at each APPEND: {"forward": N, "answer": "NO [THROTTLED] Slow down", "count": M} relays the next
N APPENDs, then answers M of them (all from then on when M is negative) with "<tag> <answer>" after reading the
whole command, literals included (an answer "* BYE ..." is sent untagged and ends the session, as a server going
away does); then relays again. With "match": TEXT only the APPENDs whose bytes hold TEXT count and get the answer
(for servers with LITERAL+: such a command is read whole before it is relayed). A missing or empty file relays
everything. Stops on SIGTERM.
"""
import argparse
import asyncio
import json
import re
import ssl
import sys
from pathlib import Path

LITERAL = re.compile(rb"\{(\d+)(\+?)\}\r\n$")
APPEND = re.compile(rb"^(\S+) APPEND ", re.IGNORECASE)


class Rules:
    def __init__(self, path):
        self.path = Path(path)
        self.seen = 0  # APPENDs since the rules last changed
        self.text = None

    def current(self):
        text = self.path.read_text() if self.path.exists() else ""
        if text != self.text:
            self.text, self.seen = text, 0
        return json.loads(text) if text.strip() else {}

    def match(self):
        """The bytes an APPEND must hold to count, or None when every APPEND counts."""
        match = self.current().get("match")
        return match.encode() if match is not None else None

    def answer_for_next_append(self):
        """The answer to give the next APPEND that counts, or None to relay it."""
        rules = self.current()
        position = self.seen
        self.seen += 1
        forward, count = rules.get("forward", 0), rules.get("count", 0)
        if position < forward:
            return None
        if count < 0 or position < forward + count:
            return rules["answer"]
        return None


async def relay_upstream(upstream_reader, client_writer):
    while data := await upstream_reader.read(65536):
        client_writer.write(data)
        await client_writer.drain()
    client_writer.close()


async def session(client_reader, client_writer, args, rules, upstream_context):
    upstream_reader, upstream_writer = await asyncio.open_connection(
        "127.0.0.1", args.upstream_port, ssl=upstream_context, server_hostname="localhost")
    backwards = asyncio.create_task(relay_upstream(upstream_reader, client_writer))
    try:
        while line := await client_reader.readline():
            command = APPEND.match(line)
            match = rules.match() if command else None
            if match is not None:
                chunks = [line]
                while literal := LITERAL.search(chunks[-1]):
                    chunks.append(await client_reader.readexactly(int(literal.group(1))))
                    chunks.append(await client_reader.readline())
                whole = b"".join(chunks)
                answer = rules.answer_for_next_append() if match in whole else None
                if answer is None:
                    upstream_writer.write(whole)
                    await upstream_writer.drain()
                    continue
                if answer.startswith("* BYE"):
                    client_writer.write(answer.encode() + b"\r\n")
                    await client_writer.drain()
                    break
                client_writer.write(command.group(1) + b" " + answer.encode() + b"\r\n")
                await client_writer.drain()
                continue
            answer = rules.answer_for_next_append() if command else None
            chunks = [line]
            while literal := LITERAL.search(chunks[-1]):
                size, non_synchronizing = int(literal.group(1)), literal.group(2) == b"+"
                if not non_synchronizing:
                    if answer is None:
                        # The server's "+" comes back through the relay; the client waits for it.
                        upstream_writer.write(b"".join(chunks))
                        await upstream_writer.drain()
                        chunks = []
                    else:
                        client_writer.write(b"+ go ahead\r\n")
                        await client_writer.drain()
                chunks.append(await client_reader.readexactly(size))
                chunks.append(await client_reader.readline())
            if answer is None:
                upstream_writer.write(b"".join(chunks))
                await upstream_writer.drain()
            elif answer.startswith("* BYE"):
                client_writer.write(answer.encode() + b"\r\n")
                await client_writer.drain()
                break
            else:
                client_writer.write(command.group(1) + b" " + answer.encode() + b"\r\n")
                await client_writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError, ssl.SSLError):
        pass
    finally:
        upstream_writer.close()
        backwards.cancel()
        client_writer.close()


async def main(args):
    served = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    served.load_cert_chain(Path(args.tls_dir) / "good.crt", Path(args.tls_dir) / "server.key")
    upstream = ssl.create_default_context(cafile=str(Path(args.tls_dir) / "ca.crt"))
    upstream.check_hostname = False
    rules = Rules(args.rules)
    server = await asyncio.start_server(lambda r, w: session(r, w, args, rules, upstream), "127.0.0.1", 0, ssl=served)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--upstream-port", type=int, required=True)
    parser.add_argument("--tls-dir", required=True)
    parser.add_argument("--rules", required=True)
    try:
        asyncio.run(main(parser.parse_args()))
    except KeyboardInterrupt:
        sys.exit(0)

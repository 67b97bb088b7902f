#!/usr/bin/env python3
"""A loopback TCP proxy that delays every byte by DELAY_MS in each direction, keeping the order, as a distant
server's round trips would (the kernel's netem is not available here).

  latency_proxy.py TARGET_PORT DELAY_MS
      Listens on a free port of 127.0.0.1, prints it on one line, and forwards each connection to
      127.0.0.1:TARGET_PORT until it is stopped (SIGTERM) or its standard input closes."""
import asyncio
import sys


async def relay(reader, writer, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def receive():
        while True:
            data = await reader.read(65536)
            await queue.put((loop.time() + delay, data))
            if not data:
                return

    async def deliver():
        while True:
            due, data = await queue.get()
            if due > loop.time():
                await asyncio.sleep(due - loop.time())
            if not data:
                writer.close()
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(receive(), deliver())
    except (ConnectionError, OSError):
        writer.close()


async def main():
    target_port, delay = int(sys.argv[1]), int(sys.argv[2]) / 1000.0

    async def accept(client_reader, client_writer):
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        await asyncio.gather(relay(client_reader, server_writer, delay), relay(server_reader, client_writer, delay))

    server = await asyncio.start_server(accept, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    # Ends with the benchmark: its end closes this standard input.
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)


if __name__ == "__main__":
    asyncio.run(main())

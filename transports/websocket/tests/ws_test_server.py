#!/usr/bin/env python3
"""A WebSocket server on loopback for the WebSocket stream tests.

Prints its port on the first line of stdout, then serves until stdin closes.
Binary messages are echoed, except commands:
  cmd:send:N   one binary message of N bytes (byte i is i % 251)
  cmd:ping     a ping with a 10-byte payload, then the binary message b"after-ping"
  cmd:close    the server closes the connection
Optional arguments: CERT_FILE KEY_FILE to serve over TLS.
"""
import asyncio
import ssl
import sys

import websockets


async def handler(ws, *_):
    async for message in ws:
        if isinstance(message, str):
            await ws.close(code=1003)
            return
        if message.startswith(b"cmd:send:"):
            n = int(message[len(b"cmd:send:"):])
            await ws.send(bytes(i % 251 for i in range(n)))
        elif message == b"cmd:ping":
            await ws.ping(b"0123456789")
            await ws.send(b"after-ping")
        elif message == b"cmd:close":
            await ws.close()
            return
        else:
            await ws.send(message)


async def main():
    context = None
    if len(sys.argv) >= 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        # Level 0, so the weak certificates a client must refuse can be served.
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.load_cert_chain(sys.argv[1], sys.argv[2])
    async with websockets.serve(handler, "127.0.0.1", 0, ssl=context, ping_interval=None,
                                max_size=None) as server:
        port = server.sockets[0].getsockname()[1]
        print(port, flush=True)
        loop = asyncio.get_running_loop()
        await loop.run_in_executor(None, sys.stdin.read)


asyncio.run(main())

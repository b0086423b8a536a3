#!/usr/bin/env python3
"""A TCP proxy that delays every byte by half a round trip each way, with an
optional bandwidth cap per direction, and counts the HTTP requests that pass.

Run alone:   delay_proxy.py TARGET_PORT [--rtt-ms 20] [--mbit 0] [--port 0]
             (prints the port it listens on, then serves until killed)
Or import:   proxy = DelayProxy(target_port, rtt_ms=20); proxy.start(); ...;
             proxy.counts() -> {"PUT": n, ...}; proxy.reset(); proxy.stop()
             proxy.drop_at([a, b]): the connection that carries the server's
             a-th byte (counted from the last reset, all connections
             together) is cut there, as is the one that carries the b-th;
             proxy.served: the server's bytes that passed since the reset

Bytes read at time t leave at t + rtt/2 (and, with a cap, no sooner than the
link would have carried them), in order, so a request/answer exchange costs
one round trip as on a real network. The queue between reading and writing is
bounded, so a fast sender meets back-pressure instead of filling memory."""
import argparse
import asyncio
import collections
import re
import threading
import time

CHUNK = 64 * 1024
QUEUED_CHUNKS = 256


class RequestCounter:
    """Follows one client-to-server HTTP/1.1 stream and counts request lines by
    method. Bodies are skipped by Content-Length or chunked framing."""

    def __init__(self, counts, lock):
        self.counts = counts
        self.lock = lock
        self.buffer = b""
        self.state = "head"
        self.remaining = 0

    def feed(self, data):
        self.buffer += data
        while True:
            if self.state == "head":
                end = self.buffer.find(b"\r\n\r\n")
                if end < 0:
                    if len(self.buffer) > 1 << 20:
                        self.state = "lost"
                    return
                head = self.buffer[:end].decode("latin-1")
                self.buffer = self.buffer[end + 4:]
                method = head.split(" ", 1)[0]
                with self.lock:
                    self.counts[method] += 1
                length = re.search(r"(?im)^content-length:\s*(\d+)", head)
                if re.search(r"(?im)^transfer-encoding:.*chunked", head):
                    self.state = "chunk-size"
                elif length:
                    self.remaining = int(length.group(1))
                    self.state = "body"
            elif self.state == "body":
                take = min(self.remaining, len(self.buffer))
                self.buffer = self.buffer[take:]
                self.remaining -= take
                if self.remaining:
                    return
                self.state = "head"
            elif self.state == "chunk-size":
                end = self.buffer.find(b"\r\n")
                if end < 0:
                    return
                size = int(self.buffer[:end].split(b";")[0], 16)
                self.buffer = self.buffer[end + 2:]
                if size == 0:
                    self.state = "trailer"
                else:
                    self.remaining = size + 2  # the chunk and its CRLF
                    self.state = "chunk"
            elif self.state == "chunk":
                take = min(self.remaining, len(self.buffer))
                self.buffer = self.buffer[take:]
                self.remaining -= take
                if self.remaining:
                    return
                self.state = "chunk-size"
            elif self.state == "trailer":
                end = self.buffer.find(b"\r\n")
                if end < 0:
                    return
                line = self.buffer[:end]
                self.buffer = self.buffer[end + 2:]
                if not line:
                    self.state = "head"
            else:  # lost the framing; stop counting this connection
                self.buffer = b""
                return


class DelayProxy:
    def __init__(self, target_port, rtt_ms=20.0, mbit=0.0, port=0, target_host="127.0.0.1"):
        self.target = (target_host, target_port)
        self.delay = rtt_ms / 2000.0
        self.rate = mbit * 1e6 / 8 if mbit > 0 else 0.0
        self.port = port
        self.lock = threading.Lock()
        self._counts = collections.Counter()
        self.connections = 0  # opened since the reset
        self.open = 0
        self.most_open = 0  # at once since the reset, those still open from before included
        self.served = 0
        self.drops = []
        self.moments = None  # a list to note when (time.time()) server bytes reach the client
        self.loop = None
        self.thread = None
        self.ready = threading.Event()
        self.tasks = set()

    def counts(self):
        with self.lock:
            return dict(self._counts)

    def reset(self):
        with self.lock:
            self._counts.clear()
            self.connections = 0
            self.most_open = self.open
            self.served = 0
            self.drops = []

    def drop_at(self, offsets):
        with self.lock:
            self.drops = sorted(offsets)

    def _meter(self, data):
        """Counts the server's bytes; how many of `data` pass before a cut, or None for all."""
        with self.lock:
            before = self.served
            self.served += len(data)
            if self.drops and self.drops[0] <= self.served:
                cut = self.drops.pop(0)
                self.served = max(before, cut)
                return max(0, cut - before)
        return None

    async def _pipe(self, reader, writer, counter, cut=None):
        queue = asyncio.Queue(QUEUED_CHUNKS)

        async def read():
            try:
                while True:
                    data = await reader.read(CHUNK)
                    if not data:
                        break
                    if counter:
                        counter.feed(data)
                    if cut:
                        passing = self._meter(data)
                        if passing is not None:
                            # The bytes before the cut arrive; then the connection is gone.
                            if passing:
                                await queue.put((time.monotonic() + self.delay, data[:passing]))
                            await queue.put((time.monotonic() + self.delay, None))
                            break
                    await queue.put((time.monotonic() + self.delay, data))
            except (ConnectionError, OSError):
                pass
            finally:
                try:
                    await queue.put((time.monotonic() + self.delay, b""))
                except asyncio.CancelledError:
                    pass

        async def write():
            link_free = 0.0
            broken = False
            while True:
                due, data = await queue.get()
                if data is None:
                    cut()
                    return
                if not data:
                    if not broken and writer.can_write_eof():
                        try:
                            writer.write_eof()
                        except (ConnectionError, OSError):
                            pass
                    return
                if broken:
                    continue  # the peer is gone: drain, so that the reader never waits on a full queue
                if self.rate:
                    link_free = max(link_free, due - self.delay) + len(data) / self.rate
                    due = max(due, link_free + self.delay)
                wait = due - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                try:
                    writer.write(data)
                    await writer.drain()
                    if cut and self.moments is not None:
                        self.moments.append(time.time())
                except (ConnectionError, OSError):
                    broken = True

        await asyncio.gather(read(), write())

    async def _serve_one(self, client_reader, client_writer):
        # asyncio holds its tasks weakly; an open connection must not be collected.
        task = asyncio.current_task()
        self.tasks.add(task)
        task.add_done_callback(self.tasks.discard)
        with self.lock:
            self.connections += 1
            self.open += 1
            self.most_open = max(self.most_open, self.open)
        try:
            server_reader, server_writer = await asyncio.open_connection(*self.target)
        except OSError:
            with self.lock:
                self.open -= 1
            client_writer.close()
            return
        counter = RequestCounter(self._counts, self.lock)

        def cut():
            for writer in (client_writer, server_writer):
                writer.transport.abort()

        try:
            await asyncio.gather(self._pipe(client_reader, server_writer, counter),
                                 self._pipe(server_reader, client_writer, None, cut))
        except asyncio.CancelledError:
            pass  # the proxy stops
        finally:
            with self.lock:
                self.open -= 1
            for writer in (client_writer, server_writer):
                try:
                    writer.close()
                except Exception:
                    pass

    async def _main(self):
        server = await asyncio.start_server(self._serve_one, "127.0.0.1", self.port)
        self.port = server.sockets[0].getsockname()[1]
        self.stopping = asyncio.Event()
        self.ready.set()
        async with server:
            await self.stopping.wait()
        # Connections still open end with the proxy.
        others = [task for task in asyncio.all_tasks() if task is not asyncio.current_task()]
        for task in others:
            task.cancel()
        await asyncio.gather(*others, return_exceptions=True)

    def start(self):
        def run():
            self.loop = asyncio.new_event_loop()
            self.loop.run_until_complete(self._main())

        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()
        self.ready.wait()
        return self.port

    def stop(self):
        if self.loop:
            self.loop.call_soon_threadsafe(self.stopping.set)
            self.thread.join(timeout=5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("target_port", type=int)
    parser.add_argument("--rtt-ms", type=float, default=20.0)
    parser.add_argument("--mbit", type=float, default=0.0, help="bandwidth cap per direction; 0: none")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    proxy = DelayProxy(args.target_port, args.rtt_ms, args.mbit, args.port)
    print(proxy.start(), flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        print(proxy.counts())


if __name__ == "__main__":
    main()

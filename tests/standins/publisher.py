#!/usr/bin/env python3
"""The publisher's update host, for tests and the demo: serves a publication folder on 127.0.0.1
over HTTPS (the build's test CA, which only the test Wine prefix trusts) or plain HTTP, with
faults that tests set per path while it runs and a log of every request it received.

HTTPS clients must use https://localhost:<port>/ : Wine matches a certificate's DNS:localhost
only, never an IP address.

In tests:   host = PublisherHost(folder).start(); host.fault("/latest.json", status=404); ...
            or the fixtures `publisher` and `publisher_factory` (see the end of this file).
From a shell:  publisher.py [--http] [--untrusted] [--port N] FOLDER   prints the URL, serves
            until interrupted.
"""
import argparse
import errno
import http.server
import os
import signal
import socket
import ssl
import sys
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional, Union
from urllib.parse import unquote, urlsplit

PIECE = 65536


def default_cert_dir() -> Path:
    build = os.environ.get("LUMVIK_BUILD")
    if build:
        return Path(build) / "test-ca"
    return Path(__file__).resolve().parents[2] / "build" / "test-ca"


@dataclass
class Fault:
    """What to do instead of (or to) a path's normal answer. Fields combine where that makes sense
    (a flipped byte in a throttled body); a stall or a redirect replaces the answer."""
    status: Optional[int] = None        # answer with this status (the file's bytes, else a short text)
    redirect: Optional[str] = None      # Location of a redirect answer, sent exactly as given
    redirect_status: int = 302
    content_length: Union[int, str, None] = None  # announce this length; "missing": announce none
    truncate: Optional[int] = None      # send only this many body bytes (announcing the full length)
    extra: bytes = b""                  # append these bytes to the body (an over-long answer)
    flip: Optional[int] = None          # flip the lowest bit of the byte at this offset
    stall: Optional[str] = None         # "body": headers, then nothing; "headers": no answer at all
    throttle: Optional[tuple] = None    # (piece bytes, seconds between pieces): a slow body
    # extra response headers (e.g. Content-Encoding): a dict, or a list of (name, value) pairs
    # where a name comes more than once
    headers: Union[dict, list] = field(default_factory=dict)


@dataclass
class LoggedRequest:
    method: str
    path: str                           # the request target as sent (path and query)
    headers: list                       # [(name, value)] as received
    status: Optional[int] = None        # None while no status line was sent (stalled)
    body_bytes: int = 0                 # body bytes handed to the connection
    finished: bool = False

    def header(self, name: str) -> Optional[str]:
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LumvikPublisherStandIn/1"
    timeout = 120

    def setup(self):
        super().setup()
        if isinstance(self.request, ssl.SSLSocket):
            try:
                self.request.do_handshake()
            except (ssl.SSLError, OSError) as e:
                self.server.host._note_tls_failure(e)
                raise

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.host._answer(self)

    def do_HEAD(self):
        self.server.host._answer(self, head=True)


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, host, tls_context):
        self.host = host
        self.tls_context = tls_context
        if ":" in host.address:
            self.address_family = socket.AF_INET6
        super().__init__((host.address, host.requested_port), _Handler)

    def get_request(self):
        sock, addr = self.socket.accept()
        if self.tls_context is not None:
            # the handshake runs in the request's own thread (a slow client blocks nobody)
            sock = self.tls_context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        pass  # clients that give up mid-answer are expected here


class PublisherHost:
    def __init__(self, root, tls=True, untrusted=False, port=0, cert_dir=None, address="127.0.0.1"):
        """address: the loopback address to listen on, "127.0.0.1" or "::1"."""
        self.root = Path(root)
        self.address = address
        self.root.mkdir(parents=True, exist_ok=True)
        self.tls = tls
        self.untrusted = untrusted
        self.requested_port = port
        self.cert_dir = Path(cert_dir) if cert_dir else default_cert_dir()
        self._faults = {}
        self._log = []
        self._tls_failures = []
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._server = None
        self._thread = None
        self._hop_id = 0

    # -- running --------------------------------------------------------------------------------
    def start(self):
        ctx = None
        if self.tls:
            name = "untrusted-server" if self.untrusted else "server"
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(self.cert_dir / f"{name}.pem", self.cert_dir / f"{name}.key")
        self._server = self._bind(ctx)
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        name="publisher-host", daemon=True)
        self._thread.start()
        return self

    def _bind(self, ctx):
        # A fixed port (443) is one for the whole machine: another suite, the demo or a benchmark
        # of another checkout may hold it for a while, so its listener waits for it to be free.
        deadline = time.monotonic() + (300 if self.requested_port else 0)
        while True:
            try:
                return _Server(self, ctx)
            except OSError as e:
                if e.errno != errno.EADDRINUSE or time.monotonic() >= deadline:
                    if e.errno == errno.EADDRINUSE and self.requested_port:
                        raise OSError(e.errno, f"port {self.requested_port} stayed in use for 300 s") from e
                    raise
            time.sleep(0.2)

    def stop(self):
        self._stopping.set()
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._server = None

    def __enter__(self):
        return self.start() if self._server is None else self

    def __exit__(self, *exc):
        self.stop()

    @property
    def port(self) -> int:
        return self._server.server_address[1]

    @property
    def scheme(self) -> str:
        return "https" if self.tls else "http"

    def origin(self, host=None, scheme=None, port=None) -> str:
        """scheme://host:port of this server; HTTPS defaults to localhost, HTTP to its address."""
        host = host or ("localhost" if self.tls else
                        f"[{self.address}]" if ":" in self.address else self.address)
        return f"{scheme or self.scheme}://{host}:{port or self.port}"

    def url(self, path="/", host=None, scheme=None, port=None) -> str:
        if not path.startswith("/"):
            path = "/" + path
        return self.origin(host, scheme, port) + path

    # -- faults ---------------------------------------------------------------------------------
    def fault(self, path, **kw) -> Fault:
        """Sets (replaces) the fault of one path, e.g. fault("/latest.json", status=404)."""
        f = Fault(**kw)
        with self._lock:
            self._faults[_norm(path)] = f
        return f

    def clear(self, path=None):
        with self._lock:
            if path is None:
                self._faults.clear()
            else:
                self._faults.pop(_norm(path), None)

    def redirect_chain(self, start, target, hops, origin="", status=302) -> list:
        """Makes `start` reach `target` through `hops` redirects (hops - 1 intermediate paths of
        its own). Each Location is origin + path; origin "" gives relative (absolute-path)
        references, e.g. origin=host.origin("LOCALHOST") writes the host in capitals. `target`
        may be a full URL (another port or scheme) for the last hop. Returns every Location."""
        with self._lock:
            self._hop_id += 1
            hop = self._hop_id
        steps = [f"/__hop/{hop}/{i}" for i in range(1, hops)]
        locations = [origin + p for p in steps]
        locations.append(target if "://" in target else origin + target)
        for src, loc in zip([start, *steps], locations):
            self.fault(src, redirect=loc, redirect_status=status)
        return locations

    # -- log ------------------------------------------------------------------------------------
    def requests(self, path=None) -> list:
        """Logged requests, oldest first; only those whose path (without query) is `path` if given."""
        with self._lock:
            entries = list(self._log)
        if path is None:
            return entries
        return [e for e in entries if _norm(urlsplit(e.path).path) == _norm(path)]

    def clear_log(self):
        with self._lock:
            self._log.clear()
            self._tls_failures.clear()

    @property
    def tls_failures(self) -> list:
        with self._lock:
            return list(self._tls_failures)

    def _note_tls_failure(self, e):
        with self._lock:
            self._tls_failures.append(repr(e))

    # -- answering ------------------------------------------------------------------------------
    def _answer(self, h: _Handler, head=False):
        entry = LoggedRequest(h.command, h.path, list(h.headers.items()))
        with self._lock:
            self._log.append(entry)
            f = self._faults.get(_norm(urlsplit(h.path).path))
        try:
            self._send(h, entry, f or Fault(), head)
        finally:
            entry.finished = True

    def _send(self, h, entry, f: Fault, head):
        if f.stall == "headers":
            h.close_connection = True
            self._stopping.wait()
            return
        if f.redirect is not None:
            entry.status = f.redirect_status
            h.send_response(f.redirect_status)
            h.send_header("Location", f.redirect)
            h.send_header("Content-Length", "0")
            h.end_headers()
            return

        body = self._file(h.path)
        status = 200 if body is not None else 404
        if f.status is not None:
            status = f.status
        if body is None:
            body = b"not found\n" if status == 404 else f"status {status}\n".encode()
        if f.flip is not None and 0 <= f.flip < len(body):
            body = body[:f.flip] + bytes([body[f.flip] ^ 1]) + body[f.flip + 1:]
        body += f.extra

        announced = len(body)
        close = False
        if f.content_length == "missing":
            announced, close = None, True      # the body ends with the connection
        elif f.content_length is not None:
            announced, close = int(f.content_length), True
        if f.truncate is not None:
            body, close = body[:f.truncate], True

        entry.status = status
        h.send_response(status)
        h.send_header("Content-Type", "application/json" if h.path.endswith(".json")
                      else "application/octet-stream")
        if announced is not None:
            h.send_header("Content-Length", str(announced))
        for k, v in (f.headers.items() if isinstance(f.headers, dict) else f.headers):
            h.send_header(k, v)
        if close:
            h.send_header("Connection", "close")
            h.close_connection = True
        h.end_headers()
        h.wfile.flush()
        if head:
            return
        if f.stall == "body":
            h.close_connection = True
            self._stopping.wait()
            return
        piece, pause = f.throttle if f.throttle else (PIECE, 0)
        for i in range(0, len(body), piece):
            h.wfile.write(body[i:i + piece])
            entry.body_bytes += len(body[i:i + piece])
            if pause and i + piece < len(body) and self._stopping.wait(pause):
                return

    def _file(self, target) -> Optional[bytes]:
        rel = unquote(urlsplit(target).path).lstrip("/")
        parts = [p for p in rel.split("/") if p]
        if not parts or any(p in (".", "..") or "\\" in p for p in parts):
            return None
        path = self.root.joinpath(*parts)
        try:
            return path.read_bytes() if path.is_file() else None
        except OSError:
            return None


def _norm(path: str) -> str:
    return "/" + path.lstrip("/")


def free_port() -> int:
    """A port on 127.0.0.1 that nothing listens on (for "connection refused" cases)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SilentPort:
    """A port on 127.0.0.1 that never accepts a connection: its backlog is kept full, so a
    client's connect waits (for deadline and cancellation tests of the connect stage).
    with SilentPort() as p: p.url("/latest.json")"""

    def __enter__(self):
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(0)
        self.port = self._listener.getsockname()[1]
        self._fillers = []
        for _ in range(4):   # more than the backlog holds: later handshakes go unanswered
            s = socket.socket()
            s.setblocking(False)
            try:
                s.connect(("127.0.0.1", self.port))
            except BlockingIOError:
                pass
            self._fillers.append(s)
        return self

    def url(self, path="/") -> str:
        return f"http://127.0.0.1:{self.port}/" + path.lstrip("/")

    def __exit__(self, *exc):
        for s in self._fillers:
            s.close()
        self._listener.close()


# -- pytest fixtures (import them into a suite's conftest.py) --------------------------------------
try:
    import pytest
except ImportError:  # the command line does not need pytest
    pytest = None

if pytest is not None:
    @pytest.fixture
    def publisher_factory(tmp_path):
        """start(root=None, tls=True, untrusted=False) -> a running PublisherHost; all are stopped
        when the test ends. Without a root each host serves its own fresh folder."""
        hosts = []

        def start(root=None, **kw):
            root = root or tmp_path / f"publication-{len(hosts)}"
            host = PublisherHost(root, **kw).start()
            hosts.append(host)
            return host

        yield start
        for host in hosts:
            host.stop()

    @pytest.fixture
    def publisher(publisher_factory):
        """A running HTTPS host serving a fresh folder (host.root)."""
        return publisher_factory()


def main(argv=None):
    ap = argparse.ArgumentParser(description="Serve a publication folder as the publisher's update host.")
    ap.add_argument("folder")
    ap.add_argument("--http", action="store_true", help="plain HTTP on 127.0.0.1 instead of HTTPS")
    ap.add_argument("--untrusted", action="store_true", help="a certificate from a CA nobody trusts")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--cert-dir", default=None)
    a = ap.parse_args(argv)
    # Ready for a stop before the address is told: a caller may stop it as soon as it reads it.
    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    host = PublisherHost(a.folder, tls=not a.http, untrusted=a.untrusted, port=a.port,
                         cert_dir=a.cert_dir).start()
    print(host.url("/"), flush=True)
    while not stop.wait(0.5):
        pass
    host.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())

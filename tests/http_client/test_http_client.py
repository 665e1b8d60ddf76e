"""The suite's HTTP client (WinHTTP, under Wine) against the publisher stand-in.

Wine facts these tests rely on (measured here):
- Closing a request handle wakes no WinHTTP operation waiting on the socket, asynchronous or
  not; it ends at WinHTTP's own receive time-out (error 10060, then the closing notice). The
  client therefore stops waiting at once and leaves the request to finish in the background.
- An asynchronous WinHttpReadData waits until its whole buffer is filled (or the body ends);
  only WinHttpQueryDataAvailable tells what has arrived (one TLS record, 16 KiB at most), so
  the client asks it first until the body proves fast enough for larger reads.
- A body cut short (the connection closes before the announced length) reads as complete.
- An untrusted certificate fails with WinHTTP error 12157 (Windows reports 12175), without a
  secure-failure notification.
"""
import hashlib
import json
import subprocess
import time

import pytest

from conftest import BUILD, wine_command
from standins.publisher import SilentPort, free_port, publisher, publisher_factory  # noqa: F401  (fixtures)

WORKER_HEADERS = ["-header", "User-Agent: LumvikGRLauncher/0.2",
                  "-header", "Accept-Encoding: identity",
                  "-header", "Accept: application/json"]
BODY = bytes(range(256)) * 64          # 16 KiB
REFUSAL = "redirecionamento de catálogo não permitido"
PROBE = BUILD / "tests-bin" / "http_probe.exe"


class ProbeResult(dict):
    @property
    def error(self):
        return self.get("error", {}).get("text", "")

    @property
    def ok(self):
        return "error" not in self


@pytest.fixture
def probe():
    """probe(url, *flags) -> ProbeResult (the probe's JSON plus "wall_s", the run's wall time)."""
    assert PROBE.exists(), f"{PROBE} is not built"

    def run(url, *flags, timeout=120):
        start = time.monotonic()
        proc = subprocess.run(wine_command(PROBE, ["-url", url, *map(str, flags)]),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
        assert proc.returncode == 0, proc
        result = ProbeResult(json.loads(proc.stdout.decode("utf-8")))
        result["wall_s"] = time.monotonic() - start
        return result

    return run


def sha(data):
    return hashlib.sha256(data).hexdigest()


@pytest.fixture
def doc(publisher):
    """/pub/doc.bin on the HTTPS host, holding BODY."""
    (publisher.root / "pub").mkdir()
    (publisher.root / "pub" / "doc.bin").write_bytes(BODY)
    return "/pub/doc.bin"


def test_sends_exactly_the_callers_headers(publisher, probe, doc):
    r = probe(publisher.url(doc), *WORKER_HEADERS)
    assert r.ok, r
    assert (r["status"], r["length"], r["body_bytes"], r["body_sha256"]) == (200, len(BODY), len(BODY), sha(BODY))
    [req] = publisher.requests(doc)
    assert req.method == "GET"
    assert req.header("User-Agent") == "LumvikGRLauncher/0.2"
    assert req.header("Accept-Encoding") == "identity"
    assert req.header("Accept") == "application/json"
    # nothing of WinHTTP's own beyond what HTTP/1.1 needs (no agent, cookies or encodings)
    assert {k.lower() for k, _ in req.headers} == {"user-agent", "accept-encoding", "accept", "host", "connection"}


def test_redirect_hook_sees_every_hop_and_the_final_url_is_the_last_requested(publisher, probe, doc):
    start = "/old/doc.bin"
    # the host written in capitals is the same host, and is followed
    locations = publisher.redirect_chain(start, doc, hops=4, origin=publisher.origin("LOCALHOST"))
    r = probe(publisher.url(start), "-redirect", "same-origin", "-max-requests", 5, "-refusal", REFUSAL,
              *WORKER_HEADERS)
    assert r.ok, r
    assert [h["next"] for h in r["hooks"]] == locations
    assert [h["via"] for h in r["hooks"]] == [[publisher.url(start), *locations[:i]] for i in range(4)]
    assert r["final"] == locations[-1] == publisher.url(doc, host="LOCALHOST")
    assert r["body_sha256"] == sha(BODY)
    log = publisher.requests()
    assert [q.path for q in log] == [start, *(loc.split(str(publisher.port), 1)[1] for loc in locations)]
    assert all(q.header("Accept") == "application/json" for q in log)   # every hop carries the headers


REFUSED = {
    "fifth redirect": lambda host, other, doc: host.redirect_chain("/r", doc, hops=5, origin=host.origin())[-1],
    "other port": lambda host, other, doc: host.redirect_chain("/r", other.url(doc), hops=1)[-1],
    "downgrade to http": lambda host, other, doc: host.redirect_chain("/r", host.url(doc, scheme="http"), hops=1)[-1],
    "other host name": lambda host, other, doc: host.redirect_chain("/r", host.url(doc, host="127.0.0.1"), hops=1)[-1],
}


@pytest.mark.parametrize("case", REFUSED)
def test_a_refused_redirect_fails_with_the_hooks_text_and_goes_nowhere(publisher, publisher_factory, probe, doc, case):
    other = publisher_factory(root=publisher.root)
    refused_location = REFUSED[case](publisher, other, doc)
    r = probe(publisher.url("/r"), "-redirect", "same-origin", "-max-requests", 5, "-refusal", REFUSAL)
    assert not r.ok and r["stage"] == "request", r
    assert REFUSAL in r.error
    assert r["hooks"][-1]["next"] == refused_location
    assert publisher.requests(doc) == [] and other.requests() == []


def test_without_a_hook_no_redirect_is_followed(publisher, probe, doc):
    publisher.redirect_chain("/r", doc, hops=1)
    r = probe(publisher.url("/r"))
    assert r.error == f"GET {publisher.url(doc)}: redirecionamento não permitido"
    assert publisher.requests(doc) == []


def test_the_announced_length_is_known_before_any_body_byte(publisher, probe, doc):
    # the body never comes: reading any of it would wait until the deadline
    publisher.fault(doc, content_length=67108865, stall="body")
    r = probe(publisher.url(doc), "-max-length", 67108864, "-timeout-ms", 30000)
    assert r.ok and r.get("refused_length"), r
    assert r["length"] == 67108865
    [req] = publisher.requests(doc)
    assert req.status == 200 and req.body_bytes == 0


BODIES = [
    # fault, announced length, bytes the caller must get
    (dict(truncate=1000), len(BODY), BODY[:1000]),                # cut short
    (dict(content_length=len(BODY) + 500), len(BODY) + 500, BODY),  # announced too long, cut short
    (dict(content_length=16000), 16000, BODY[:16000]),            # announced too short
    (dict(content_length="missing"), -1, BODY),                   # ends with the connection
    (dict(content_length="missing", extra=b"++"), -1, BODY + b"++"),   # over-long
    (dict(flip=5), len(BODY), BODY[:5] + bytes([BODY[5] ^ 1]) + BODY[6:]),
    (dict(headers={"Content-Encoding": "gzip"}), len(BODY), BODY),   # passed on, never decoded
]


@pytest.mark.parametrize("fault,announced,received", BODIES,
                         ids=["truncated", "long-length", "short-length", "no-length", "over-long",
                              "flipped-byte", "encoded"])
def test_the_body_is_exactly_the_bytes_received(publisher, probe, doc, fault, announced, received):
    publisher.fault(doc, **fault)
    r = probe(publisher.url(doc), "-timeout-ms", 30000)
    assert r["length"] == announced, r
    assert (r["body_bytes"], r["body_sha256"]) == (len(received), sha(received)), r
    # a body cut short may or may not be noticed by WinHTTP (Wine does not): never more bytes
    assert r.ok or r["stage"] == "body", r
    for name, value in fault.get("headers", {}).items():
        assert [name, value] in r["headers"]


SLOW_BODY = bytes(range(256)) * 4096   # 1 MiB, sent as 64 pieces of 16 KiB, one every 50 ms
STREAMED = {"announced length": {}, "no length": {"content_length": "missing"}}


@pytest.mark.parametrize("case", STREAMED)
def test_a_slow_body_reaches_the_caller_as_it_arrives(publisher, probe, case):
    (publisher.root / "slow").mkdir()
    (publisher.root / "slow" / "body.bin").write_bytes(SLOW_BODY)
    publisher.fault("/slow/body.bin", throttle=(16384, 0.05), **STREAMED[case])
    r = probe(publisher.url("/slow/body.bin"), "-timeout-ms", 60000)
    assert r.ok and r["body_sha256"] == sha(SLOW_BODY), r
    times = [ms for ms, _ in r["reads"]]
    # a client that waited to fill large reads would hand the body over in a few late lumps, and
    # one that waited for the whole body would make its reads in a burst at the end: the reads
    # are many and spread over most of the 3.2 s the host takes to send (a loaded machine only
    # spreads them more, so no upper bound is needed)
    assert len(times) >= 32, r["reads"]
    assert times[-1] - times[0] >= 1500, r["reads"]


def test_a_forced_status_is_an_answer(publisher, probe, doc):
    publisher.fault(doc, status=206)
    r = probe(publisher.url(doc))
    assert r.ok and r["status"] == 206 and r["body_sha256"] == sha(BODY), r
    r = probe(publisher.url("/pub/none.bin"))
    assert r.ok and r["status"] == 404, r


STALLS = {
    "connect never completes": (None, "request"),
    "no answer": (dict(stall="headers"), "request"),
    "headers then nothing": (dict(stall="body"), "body"),
    "slow body": (dict(throttle=(256, 0.1)), "body"),   # 16 KiB in 6.4 s
}


@pytest.fixture
def stalled(request, publisher, doc):
    """stalled(case) -> (URL whose exchange stalls that way, stage at which it stalls)."""
    def make(case):
        fault, stage = STALLS[case]
        if fault is None:
            port = SilentPort().__enter__()
            request.addfinalizer(port.__exit__)
            return port.url(doc), stage
        publisher.fault(doc, **fault)
        return publisher.url(doc), stage
    return make


# Long enough for the response head to arrive first even on a loaded machine.
DEADLINE_MS = 5500
CANCEL_AFTER_MS = 2000


@pytest.mark.parametrize("case", STALLS)
def test_the_deadline_ends_the_whole_exchange(stalled, probe, case):
    url, stage = stalled(case)
    r = probe(url, "-timeout-ms", DEADLINE_MS)
    assert not r.ok and r["stage"] == stage, r
    assert r["error"]["deadline"] and not r["error"]["canceled"]
    assert f"tempo limite da requisição esgotado ({DEADLINE_MS} ms)" in r.error
    assert r["elapsed_ms"] >= DEADLINE_MS
    if case == "slow body":   # bytes kept coming, yet the exchange as a whole ran out
        assert 0 < r["body_bytes"] < len(BODY)


@pytest.mark.parametrize("case", STALLS)
def test_cancellation_wakes_a_stalled_request_at_once(stalled, probe, case):
    url, stage = stalled(case)
    # a body-stage stall is cancelled once the head is in, however long the head took
    when = ("-cancel-after-head-ms", 500) if stage == "body" else ("-cancel-after-ms", CANCEL_AFTER_MS)
    r = probe(url, "-timeout-ms", 60000, *when)
    assert not r.ok and r["stage"] == stage, r
    assert r["error"]["canceled"] and not r["error"]["deadline"]
    # woken by the cancellation itself, not by a time-out (WinHTTP's are set far beyond)
    assert r["cancel_to_return_ms"] < 1000, r
    assert r["wall_s"] < 30


def test_an_untrusted_certificate_is_refused(publisher_factory, probe):
    host = publisher_factory(untrusted=True)
    (host.root / "latest.json").write_bytes(b"{}")
    r = probe(host.url("/latest.json"))
    assert not r.ok and r["stage"] == "request", r
    assert "certificado do servidor recusado" in r.error
    assert r["error"]["system"] in (12157, 12175)
    assert host.requests() == []


@pytest.mark.parametrize("address,origin", [("127.0.0.1", "127.0.0.1"), ("::1", "[::1]")])
def test_plain_http_to_a_loopback_address(publisher_factory, probe, address, origin):
    host = publisher_factory(tls=False, address=address)
    (host.root / "latest.json").write_bytes(BODY)
    r = probe(host.url("/latest.json"), *WORKER_HEADERS)
    assert r.ok and r["status"] == 200 and r["body_sha256"] == sha(BODY), r
    assert r["final"] == f"http://{origin}:{host.port}/latest.json"
    [req] = host.requests()
    assert req.header("Host") == f"{origin}:{host.port}"


def test_nothing_listening(probe):
    r = probe(f"http://127.0.0.1:{free_port()}/latest.json", "-timeout-ms", 20000)
    assert not r.ok and r["stage"] == "request", r
    assert r["error"]["system"] == 12029
    assert "não foi possível conectar ao servidor" in r.error

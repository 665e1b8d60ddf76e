#!/usr/bin/env python3
"""The publisher's host for launcher releases, for the self-updater's tests: the signed catalog
"latest.json" and the release installer below /lumvikupdates/launcher/ over HTTPS on port 443
at "localhost" (the self-updater's address guard allows no port), with the prefix's test CA.
Fault knobs, the request log and redirect chains are those of publisher.PublisherHost.

Also the signer (envelopes made with the committed TEST ONLY key, or any other key) and the
release installer stand-in (tests/selfupdate/fake_installer.cpp) with its payload appended.
"""
import base64
import contextlib
import fcntl
import hashlib
import json
import os
import struct
from pathlib import Path

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from standins.publisher import PublisherHost

HERE = Path(__file__).resolve().parent
TEST_KEY_FILE = HERE.parent / "keys" / "catalog-test-only.key"
TEST_PUBKEY_FILE = HERE.parent / "keys" / "catalog-test-only.pub"
LAUNCHER_PATH = "/lumvikupdates/launcher/"
PROGRAMS = ["LumvikGRLauncher.exe", "LumvikGRUpdateWorker.exe", "LumvikPckTool.exe", "LumvikGRSelfUpdate.exe"]


def test_key() -> Ed25519PrivateKey:
    seed = base64.b64decode(TEST_KEY_FILE.read_text().strip())
    return Ed25519PrivateKey.from_private_bytes(seed)


def envelope(payload: bytes, key: Ed25519PrivateKey = None, signature: bytes = None) -> bytes:
    """{"payload": base64, "signature": base64} signed with key (the TEST ONLY key by default)."""
    if signature is None:
        signature = (key or test_key()).sign(payload)
    return json.dumps({"payload": base64.b64encode(payload).decode(),
                       "signature": base64.b64encode(signature).decode()}, separators=(",", ":")).encode()


def installer(mode="ok", files=None, build=None) -> bytes:
    """The installer stand-in carrying its payload: mode, then each file as name, size, bytes."""
    build = Path(build or os.environ.get("LUMVIK_BUILD", HERE.parents[1] / "build"))
    program = (build / "tests-bin" / "fake_installer.exe").read_bytes()
    payload = mode.encode() + b"\n"
    for name, data in (files or {}).items():
        payload += name.encode() + b"\n" + str(len(data)).encode() + b"\n" + data
    return program + payload + struct.pack("<Q", len(payload)) + b"LVKPAYLD"


def release_files(version: str) -> dict:
    """Small distinct contents for the four programs of a release."""
    return {name: f"{name} of release {version}\n".encode() * 8 for name in PROGRAMS}


def catalog(version, minimum, setup: bytes, files: dict, url=None, host="localhost") -> dict:
    return {"schema": 1, "version": version, "minimum": minimum,
            "url": url or f"https://{host}{LAUNCHER_PATH}setup.exe",
            "size": len(setup), "sha256": hashlib.sha256(setup).hexdigest(),
            "files": [{"name": n, "size": len(d), "sha256": hashlib.sha256(d).hexdigest()}
                      for n, d in files.items()]}


def payload_bytes(cat: dict) -> bytes:
    return json.dumps(cat, separators=(",", ":")).encode()


class Release:
    def __init__(self, version, minimum, setup, files, catalog, envelope):
        self.version, self.minimum = version, minimum
        self.setup, self.files, self.catalog, self.envelope = setup, files, catalog, envelope


@contextlib.contextmanager
def port_443_held():
    """Port 443 is one for the whole machine: every suite, the demo and the benchmarks hold this
    lock for as long as they rely on what listens there, or on nothing listening there (a test run
    beside the demo must not reach the demo's host). A suite run through scripts/own-loopback has
    a loopback of its own and needs no turn."""
    if os.environ.get("LUMVIK_OWN_LOOPBACK") == "1":
        yield
        return
    with open("/tmp/lumvik-port443.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


class LauncherReleaseHost(PublisherHost):
    """PublisherHost on port 443 serving <root>/lumvikupdates/launcher/."""

    def __init__(self, root, port=443, **kw):
        super().__init__(root, port=port, **kw)
        (self.root / LAUNCHER_PATH.strip("/")).mkdir(parents=True, exist_ok=True)

    def origin(self, host=None, scheme=None, port=None) -> str:
        if port is None and (host or "localhost") == "localhost" and self.port == 443 and scheme in (None, "https"):
            return "https://localhost"
        return super().origin(host, scheme, port)

    def put(self, name: str, data: bytes):
        (self.root / LAUNCHER_PATH.strip("/") / name).write_bytes(data)

    def publish(self, version="0.3.0.11", minimum="0.3.0.0", mode="ok", key=None, files=None,
                envelope_bytes=None, setup_name="setup.exe", padding=0) -> Release:
        """Publishes latest.json and the installer (carrying `padding` more bytes that it does
        not extract); returns what was published."""
        files = files if files is not None else release_files(version)
        carried = {**files, "#padding": os.urandom(padding)} if padding else files
        setup = installer(mode, carried)
        cat = catalog(version, minimum, setup, files, url=f"https://localhost{LAUNCHER_PATH}{setup_name}")
        env = envelope_bytes if envelope_bytes is not None else envelope(payload_bytes(cat), key)
        self.put(setup_name, setup)
        self.put("latest.json", env)
        return Release(version, minimum, setup, files, cat, env)

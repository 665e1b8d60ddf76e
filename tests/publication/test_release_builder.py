"""The release builder and the publisher stand-in, where their output matters: the publication
they make and serve must hold to the release rules the worker applies."""
import hashlib
import json
import os
import signal
import ssl
import subprocess
import sys
import urllib.request
from pathlib import Path

import pytest

from standins.publisher import default_cert_dir, publisher, publisher_factory  # noqa: F401  (fixtures)
from standins.release_builder import BLOCK, EMPTY_SHA256, GAME_ID, Release

STANDINS = Path(__file__).resolve().parents[1] / "standins"
# the machine's proxy settings never apply to the stand-in on 127.0.0.1
NO_PROXY = urllib.request.ProxyHandler({})
MIB = 1024 * 1024


def sha(data):
    return hashlib.sha256(data).hexdigest()


def check_file(entry, content, chunk_dir):
    """One listed file against the block rules and its real content."""
    assert entry["size"] == len(content)
    assert entry["sha256"] == sha(content)
    chunks = entry["chunks"]
    if not content:
        assert chunks == [] and entry["sha256"] == EMPTY_SHA256
        return
    assert all(c["size"] == BLOCK for c in chunks[:-1])
    assert 1 <= chunks[-1]["size"] <= BLOCK
    assert sum(c["size"] for c in chunks) == len(content)
    offset = 0
    for c in chunks:
        piece = content[offset:offset + c["size"]]
        assert c["sha256"] == sha(piece)
        assert (chunk_dir / c["sha256"]).read_bytes() == piece
        offset += c["size"]


@pytest.fixture
def client_folder(tmp_path):
    src = tmp_path / "client"
    files = {
        "update/ZOR_x64.exe": b"MZ" + b"\0" * 510,
        "data/empty.dat": b"",
        "data/exact.bin": bytes([7]) * BLOCK,                       # one full block
        "data/big.bin": bytes([7]) * BLOCK + os.urandom(BLOCK + 1),  # first block shared with exact.bin
        "data/sub/small.txt": "olá\n".encode(),
    }
    for rel, data in files.items():
        (src / rel).parent.mkdir(parents=True, exist_ok=True)
        (src / rel).write_bytes(data)
    return src, files


def test_a_publication_follows_the_release_rules(tmp_path, client_folder):
    src, files = client_folder
    pub = Release.from_folder(src, version="1.2.3.4").publish(tmp_path / "pub")
    raw = pub.manifest_path.read_bytes()
    assert pub.manifest == "manifests/1.2.3.4.json" and sha(raw) == pub.sha256
    assert json.loads(pub.catalog_path.read_bytes()) == {"version": "1.2.3.4", "manifest": pub.manifest,
                                                         "sha256": pub.sha256}
    m = json.loads(raw)
    assert list(m) == ["schema", "gameId", "version", "architecture", "files"]
    assert (m["schema"], m["gameId"], m["version"], m["architecture"]) == (1, GAME_ID, "1.2.3.4", "x64")
    assert [f["path"] for f in m["files"]] == sorted(files)
    for f in m["files"]:
        check_file(f, files[f["path"]], pub.root / "chunks")
    # each block is stored once, under its own digest, and nothing else is there
    wanted = {c["sha256"] for f in m["files"] for c in f["chunks"]}
    assert {p.name for p in (pub.root / "chunks").iterdir()} == wanted
    assert len(wanted) == 5   # exact.bin's block is big.bin's first


def test_mutations_make_the_next_release(tmp_path, client_folder):
    src, files = client_folder
    rel = Release.from_folder(src, version="1.0.0.9")
    first = rel.publish(tmp_path / "pub")
    before = {f["path"]: f for f in json.loads(first.manifest_path.read_bytes())["files"]}

    changed = rel.change_block("data/big.bin", 1)
    rel.remove_file("data/sub/small.txt")
    rel.set_file("data/new.txt", b"novo")
    assert rel.bump_version() == "1.0.0.10"
    second = rel.publish(tmp_path / "pub")

    assert second.manifest == "manifests/1.0.0.10.json" and first.manifest_path.exists()
    assert json.loads(second.catalog_path.read_bytes())["sha256"] == second.sha256 != first.sha256
    after = {f["path"]: f for f in json.loads(second.manifest_path.read_bytes())["files"]}
    assert set(after) == set(before) - {"data/sub/small.txt"} | {"data/new.txt"}
    old, new = before["data/big.bin"]["chunks"], after["data/big.bin"]["chunks"]
    assert [a == b for a, b in zip(old, new)] == [True, False, True]   # only block 1 changed
    check_file(after["data/big.bin"], changed, second.root / "chunks")
    check_file(after["data/new.txt"], b"novo", second.root / "chunks")
    for c in old:   # the earlier release's blocks stay on the host
        assert (second.root / "chunks" / c["sha256"]).exists()

    # the same release for a run that names the manifest directly: blocks beside the manifest
    third = rel.publish(tmp_path / "direct", catalog=False, chunk_root=tmp_path / "direct" / "manifests")
    assert not third.catalog_path.exists()
    check_file(after["data/big.bin"], changed, third.root / "manifests" / "chunks")


def test_a_package_overlay(tmp_path, client_folder):
    src, files = client_folder
    (src / "resources").mkdir()
    (src / "resources" / "gfx.pck").write_bytes(b"PCK base")
    rel = Release.from_folder(src)
    entries = {"textures/x.dds": os.urandom(BLOCK + 3), "empty.dds": b""}
    rel.add_pack("gfx", entries)
    pub = rel.publish(tmp_path / "pub")
    m = json.loads(pub.manifest_path.read_bytes())
    assert m["schema"] == 2
    assert "resources/gfx.pck" in [f["path"] for f in m["files"]]   # the base package is a listed file
    [pack] = m["packs"]
    assert (pack["path"], pack["prefix"]) == ("resources/gfx.pck", "gfx")
    assert [e["path"] for e in pack["files"]] == list(entries)
    for e in pack["files"]:
        check_file(e, entries[e["path"]], pub.root / "chunks")


def test_the_host_serves_the_publication_byte_for_byte(publisher, client_folder):
    src, files = client_folder
    pub = Release.from_folder(src).publish(publisher.root)
    ctx = ssl.create_default_context(cafile=str(default_cert_dir() / "ca.pem"))
    manifest = json.loads(pub.manifest_path.read_bytes())
    block = manifest["files"][0]["chunks"][0]["sha256"]
    for rel in ["latest.json", pub.manifest, f"chunks/{block}"]:
        with urllib.request.build_opener(NO_PROXY, urllib.request.HTTPSHandler(context=ctx)).open(
                publisher.url(rel)) as r:
            assert r.read() == (pub.root / rel).read_bytes()
    assert [q.path for q in publisher.requests()] == ["/latest.json", "/" + pub.manifest, f"/chunks/{block}"]


def test_command_lines(tmp_path, client_folder):
    src, _ = client_folder
    out = tmp_path / "pub"
    build = [sys.executable, str(STANDINS / "release_builder.py"), str(src), str(out)]
    pin = subprocess.run(build + ["--version", "2.0.0.0"], capture_output=True, check=True).stdout.decode().strip()
    assert pin == sha((out / "manifests" / "2.0.0.0.json").read_bytes())
    bumped = subprocess.run(build + ["--bump", "--change-block", "data/big.bin:2"], capture_output=True,
                            check=True).stdout.decode().strip()
    catalog = json.loads((out / "latest.json").read_bytes())
    assert catalog == {"version": "2.0.0.1", "manifest": "manifests/2.0.0.1.json", "sha256": bumped}

    serve = subprocess.Popen([sys.executable, str(STANDINS / "publisher.py"), "--http", str(out)],
                             stdout=subprocess.PIPE)
    try:
        url = serve.stdout.readline().decode().strip()
        assert url.startswith("http://127.0.0.1:") and url.endswith("/")
        with urllib.request.build_opener(NO_PROXY).open(url + "latest.json") as r:
            assert json.loads(r.read()) == catalog
    finally:
        serve.send_signal(signal.SIGTERM)
        assert serve.wait(timeout=10) == 0

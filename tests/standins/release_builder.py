#!/usr/bin/env python3
"""Turns a folder into a publication of the game client, as the publisher would put it on the
update host: "manifests/<version>.json" (every file cut into 4 MiB blocks), "chunks/<sha256>"
(each block once) and "latest.json" {version, manifest, sha256} pinning the manifest's bytes.

In tests:  rel = Release.from_folder(src, version="1.0.0.0"); pub = rel.publish(host.root)
           rel.change_block("data/a.bin", 1); rel.bump_version(); pub2 = rel.publish(host.root)
From a shell:  release_builder.py SRC OUT [--version V | --bump] [--architecture A] [--schema N]
           [--pack PREFIX=FOLDER] [--remove PATH] [--change-block PATH:INDEX]   prints the pin.
"""
import argparse
import hashlib
import json
import os
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Union

BLOCK = 4 * 1024 * 1024
GAME_ID = "gloam-reaches"
EMPTY_SHA256 = hashlib.sha256(b"").hexdigest()

Source = Union[bytes, Path]


@dataclass
class Pack:
    prefix: str
    path: str                                   # the package file, normally resources/<prefix>.pck
    entries: Dict[str, Source] = field(default_factory=dict)   # entry path (below the prefix) -> content


@dataclass
class Publication:
    root: Path
    version: str
    manifest: str                               # "manifests/<version>.json", relative to root
    sha256: str                                 # the pin: SHA-256 of the manifest's bytes

    @property
    def manifest_path(self) -> Path:
        return self.root / self.manifest

    @property
    def catalog_path(self) -> Path:
        return self.root / "latest.json"


_ZERO_BLOCKS: Dict[int, tuple] = {}


def _zero_block(n: int) -> tuple:
    """n zero bytes and their SHA-256, made once per length."""
    if n not in _ZERO_BLOCKS:
        zeros = bytes(n)
        _ZERO_BLOCKS[n] = (zeros, hashlib.sha256(zeros).hexdigest())
    return _ZERO_BLOCKS[n]


def _blocks(src: Source):
    """The content in 4 MiB pieces (the last one shorter) with each piece's SHA-256; nothing for
    empty content. Holes of a sparse file (fixtures of several GiB) are never read."""
    if isinstance(src, (bytes, bytearray)):
        for i in range(0, len(src), BLOCK):
            piece = bytes(src[i:i + BLOCK])
            yield piece, hashlib.sha256(piece).hexdigest()
        return
    with open(src, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        for offset in range(0, size, BLOCK):
            n = min(BLOCK, size - offset)
            try:
                data = os.lseek(f.fileno(), offset, os.SEEK_DATA)
            except OSError:  # ENXIO: only a hole from here on
                data = size
            if data >= offset + n:
                yield _zero_block(n)
                continue
            f.seek(offset)
            piece = f.read(n)
            yield piece, hashlib.sha256(piece).hexdigest()


def describe(src: Source, chunk_dir: Path = None) -> dict:
    """size, sha256 and chunks of one file; with chunk_dir, each block is also stored there."""
    whole = hashlib.sha256()
    size = 0
    chunks = []
    for piece, digest in _blocks(src):
        whole.update(piece)
        size += len(piece)
        chunks.append({"sha256": digest, "size": len(piece)})
        if chunk_dir is not None:
            target = chunk_dir / digest
            if not target.exists():
                tmp = target.with_name(digest + ".tmp")
                tmp.write_bytes(piece)
                tmp.replace(target)
    return {"size": size, "sha256": whole.hexdigest(), "chunks": chunks}


class Release:
    def __init__(self, version="1.0.0.0", architecture="x64", schema=None, game_id=GAME_ID):
        self.version = version
        self.architecture = architecture
        self.schema = schema                    # None: 2 when the release has packs, else 1
        self.game_id = game_id
        self.files: Dict[str, Source] = {}      # release path ("/" separators) -> content, in order
        self.packs: List[Pack] = []

    @classmethod
    def from_folder(cls, folder, **kw) -> "Release":
        rel = cls(**kw)
        folder = Path(folder)
        for p in sorted(folder.rglob("*"), key=lambda q: q.relative_to(folder).as_posix()):
            if p.is_file():
                rel.files[p.relative_to(folder).as_posix()] = p
        return rel

    # -- mutations ------------------------------------------------------------------------------
    def set_file(self, path: str, content: Source):
        """Adds a file, or replaces one's content (keeping its place in the list)."""
        self.files[path] = content

    def remove_file(self, path: str):
        del self.files[path]

    def file_bytes(self, path: str) -> bytes:
        src = self.files[path]
        return bytes(src) if isinstance(src, (bytes, bytearray)) else Path(src).read_bytes()

    def change_block(self, path: str, index: int, offset: int = 0) -> bytes:
        """Flips one byte inside block `index` of a file, so that block alone changes."""
        data = bytearray(self.file_bytes(path))
        at = index * BLOCK + offset
        if at >= len(data):
            raise ValueError(f"{path} has no byte {at} (block {index})")
        data[at] ^= 0xFF
        self.files[path] = bytes(data)
        return self.files[path]

    def bump_version(self, group: int = 3) -> str:
        """Raises one of the version's four numbers by one (the last by default)."""
        parts = [int(x) for x in self.version.split(".")]
        parts[group] += 1
        self.version = ".".join(str(x) for x in parts)
        return self.version

    def add_pack(self, prefix: str, entries, path: str = None) -> Pack:
        """A package overlay: entries (a dict, or a folder whose files become entries) applied
        inside the package resources/<prefix>.pck. The package file itself must also be listed
        as an ordinary file for the release to be valid."""
        if not isinstance(entries, dict):
            folder = Path(entries)
            entries = {p.relative_to(folder).as_posix(): p
                       for p in sorted(folder.rglob("*")) if p.is_file()}
        pack = Pack(prefix, path or f"resources/{prefix}.pck", dict(entries))
        self.packs.append(pack)
        return pack

    # -- output ---------------------------------------------------------------------------------
    def manifest(self, chunk_dir: Path = None) -> dict:
        doc = {
            "schema": self.schema if self.schema is not None else (2 if self.packs else 1),
            "gameId": self.game_id,
            "version": self.version,
            "architecture": self.architecture,
            "files": [{"path": p, **describe(src, chunk_dir)} for p, src in self.files.items()],
        }
        if self.packs:
            doc["packs"] = [{"path": k.path, "prefix": k.prefix,
                             "files": [{"path": p, **describe(src, chunk_dir)}
                                       for p, src in k.entries.items()]}
                            for k in self.packs]
        return doc

    def manifest_bytes(self, chunk_dir: Path = None) -> bytes:
        return (json.dumps(self.manifest(chunk_dir), indent=2, ensure_ascii=False) + "\n").encode("utf-8")

    def publish(self, root, catalog=True, chunk_root=None) -> Publication:
        """Writes the manifest, every block and (unless catalog=False) latest.json below root.
        Blocks go to <chunk_root>/chunks (default root: beside the catalog; root/"manifests"
        suits a run that names the manifest directly). Blocks of earlier releases published
        there stay, as they do on the host."""
        root = Path(root)
        chunk_dir = Path(chunk_root or root) / "chunks"
        chunk_dir.mkdir(parents=True, exist_ok=True)
        (root / "manifests").mkdir(parents=True, exist_ok=True)
        data = self.manifest_bytes(chunk_dir)
        pin = hashlib.sha256(data).hexdigest()
        rel = f"manifests/{self.version}.json"
        (root / rel).write_bytes(data)
        if catalog:
            write_catalog(root, version=self.version, manifest=rel, sha256=pin)
        return Publication(root, self.version, rel, pin)


def write_catalog(root, **fields):
    """latest.json below root with exactly these fields, in this order (a test may give a
    wrong version, an unknown key or a bad reference on purpose)."""
    Path(root, "latest.json").write_bytes((json.dumps(fields, indent=2) + "\n").encode("utf-8"))


def main(argv=None):
    ap = argparse.ArgumentParser(description="Turn a folder into a publication; prints the manifest's pin.")
    ap.add_argument("source", help="the client folder to publish")
    ap.add_argument("out", help="the publication folder (manifests/, chunks/, latest.json)")
    ap.add_argument("--version", default=None, help="release version (default 1.0.0.0)")
    ap.add_argument("--bump", action="store_true", help="the version of out/latest.json plus one")
    ap.add_argument("--architecture", default="x64")
    ap.add_argument("--schema", type=int, default=None)
    ap.add_argument("--pack", action="append", default=[], metavar="PREFIX=FOLDER")
    ap.add_argument("--remove", action="append", default=[], metavar="PATH")
    ap.add_argument("--change-block", action="append", default=[], metavar="PATH:INDEX")
    a = ap.parse_args(argv)

    rel = Release.from_folder(a.source, version=a.version or "1.0.0.0",
                              architecture=a.architecture, schema=a.schema)
    if a.bump:
        rel.version = json.loads((Path(a.out) / "latest.json").read_text("utf-8"))["version"]
        rel.bump_version()
    for path in a.remove:
        rel.remove_file(path)
    for item in a.change_block:
        path, _, index = item.rpartition(":")
        rel.change_block(path, int(index))
    for item in a.pack:
        prefix, _, folder = item.partition("=")
        rel.add_pack(prefix, folder)
    print(rel.publish(a.out).sha256)
    return 0


if __name__ == "__main__":
    sys.exit(main())

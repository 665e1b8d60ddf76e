"""Installing, re-verifying, updating and repairing the stand-in client through the real worker
against the publisher stand-in, read from the worker's lines and the host's request log."""
import hashlib

from conftest import to_windows

from standins.publisher import publisher, publisher_factory  # noqa: F401  (fixtures)
from standins.updates import (BLOCK, FIXTURES, SHARED, block_requests, blocks_of, client_release, install,
                     installed, pattern, phases, progress, release_tree, state_names, worker_args)


def test_install_into_an_empty_root(worker, publisher, cdir):
    rel = client_release()
    rel.publish(publisher.root)
    root = cdir / "Games" / "Gloam"
    r = worker(*worker_args("update", root, publisher))
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.0"]), r
    assert phases(r) == ["manifest", "checking", "downloading", "applying", "finalizing", "complete"], r
    assert installed(root) == release_tree(rel)
    assert (root / ".lumvik-update" / "installed-version").read_bytes() == b"1.0.0.0"
    assert state_names(root) == ["installed-version", "lock"]

    # Every block once; the block that two files share too.
    wanted = {b for data in release_tree(rel).values() for b in blocks_of(data)}
    requested = block_requests(publisher)
    assert sorted(requested) == sorted(wanted)
    block = publisher.requests("/chunks/" + requested[0])[0]
    assert block.header("Accept") == "application/octet-stream, */*;q=0.8"
    assert block.header("User-Agent") == "LumvikGRLauncher/0.2"
    assert block.header("Accept-Encoding") == "identity"

    downloaded = sum(len(data) for data in {bytes(v) for v in release_tree(rel).values()})
    lines = progress(r)
    finalizing = [f for f in lines if f[1] == "finalizing"]
    assert len(finalizing) == 1
    assert finalizing[0][4] == f"Cliente atualizado. Download: {downloaded} bytes"
    assert finalizing[0][8:] == ["9900", "10000"]
    assert lines[-1] == ["PROGRESS", "complete", "0", "0", "Cliente pronto", str(downloaded), "0", "",
                         "10000", "10000"]
    # The overall value rises only; the engine's records all carry 10000 as their total.
    overall = [int(f[8]) for f in lines]
    assert overall == sorted(overall)
    assert all(f[9] == "10000" for f in lines[1:])
    applying = [f for f in lines if f[1] == "applying"]
    assert applying[0][2:4] == ["0", str(len(rel.files))] and applying[0][7] == "files"
    assert applying[-1][2] == str(len(rel.files))


def test_a_second_verify_only_checks(worker, publisher, cdir):
    rel = client_release()
    rel.publish(publisher.root)
    assert worker(*worker_args("update", cdir, publisher)).code == 0
    publisher.clear_log()
    r = worker(*worker_args("verify", cdir, publisher))
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.0"]), r
    assert phases(r) == ["manifest", "checking", "finalizing", "complete"], r
    assert [f[4] for f in progress(r) if f[1] == "finalizing"] == ["Cliente já está atualizado"]
    assert block_requests(publisher) == []


def test_an_update_fetches_only_the_changed_block(worker, publisher, cdir):
    old = client_release()
    old.publish(publisher.root)
    install(cdir, old)
    new = client_release("1.0.0.1")
    new.change_block("data/realm.data", 1)
    new.remove_file("resources/models/m.dat")
    twice = pattern(1000, 7)
    new.set_file("resources/new/one.bin", twice)
    new.set_file("resources/new/two.bin", twice)
    new.publish(publisher.root)

    r = worker(*worker_args("verify", cdir, publisher))
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.1"]), r
    changed = blocks_of(new.file_bytes("data/realm.data"))[1]
    assert sorted(block_requests(publisher)) == sorted([changed, hashlib.sha256(twice).hexdigest()])
    expected = release_tree(new)
    expected["resources/models/m.dat"] = old.file_bytes("resources/models/m.dat")  # dropped, kept
    assert installed(cdir) == expected
    assert (cdir / ".lumvik-update" / "installed-version").read_bytes() == b"1.0.0.1"
    applying = [f for f in progress(r) if f[1] == "applying"]
    assert applying[0][3] == "3"


def test_a_repair_takes_the_untouched_blocks_from_the_local_copy(worker, publisher, cdir):
    rel = client_release()
    rel.publish(publisher.root)
    install(cdir, rel)
    path = cdir / "data" / "realm.data"
    data = bytearray(path.read_bytes())
    data[BLOCK + 5] ^= 0x01
    path.write_bytes(bytes(data))
    r = worker(*worker_args("verify", cdir, publisher))
    assert r.code == 0, r
    assert block_requests(publisher) == [blocks_of(rel.file_bytes("data/realm.data"))[1]]
    assert installed(cdir) == release_tree(rel)


def test_a_dual_release_checks_both_clients_after_the_files(worker, publisher, cdir):
    rel = client_release()
    rel.architecture = "dual"
    rel.set_file("update/ZOR.exe", FIXTURES / "x86" / "ZOR.exe")
    rel.set_file("update/lumvikcore.dll", FIXTURES / "x86" / "lumvikcore.dll")  # the x86 one
    rel.publish(publisher.root)
    r = worker("-mode", "update", "-root", to_windows(cdir), "-catalog", publisher.url("/latest.json"),
               "-architecture", "x86")
    assert r.code == 1, r
    assert r.last[1].startswith("arquivos verificados, mas cliente x64 indisponível: DLL privada "), r
    # The files were updated, but no installed version is recorded.
    assert installed(cdir) == release_tree(rel)
    assert state_names(cdir) == ["lock"]


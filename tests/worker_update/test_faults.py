"""A host that answers a block wrongly, and an installation that is busy: each run fails with its
message and leaves the installation as it was."""

import pytest

from conftest import to_windows
from standins.clients import Sleeper
from standins.publisher import publisher, publisher_factory  # noqa: F401  (fixtures)
from standins.updates import installed, pending_update, release_tree, state_names, worker_args


@pytest.fixture
def update_pending(publisher, cdir):
    """Release 1 installed, release 2 (one block of realm.data changed) published."""
    return pending_update(publisher.root, cdir)


@pytest.mark.parametrize("fault,message", [
    (dict(status=404), "preparar data/realm.data: download do bloco retornou HTTP 404"),
    (dict(status=206), "preparar data/realm.data: download do bloco retornou HTTP 206"),
    (dict(flip=1000), "preparar data/realm.data: SHA-256/tamanho do bloco não confere: {sha}"),
    (dict(truncate=1000), "preparar data/realm.data: SHA-256/tamanho do bloco não confere: {sha}"),
    (dict(content_length=4194305), "preparar data/realm.data: tamanho de download inesperado"),
    (dict(redirect="other-port"), "redirecionamento de download não permitido"),
    (dict(headers={"Content-Encoding": "gzip"}),
     'preparar data/realm.data: download do bloco: codificação de conteúdo não permitida: "gzip"'),
])
def test_a_bad_block_answer_changes_nothing(worker, publisher, publisher_factory, cdir, update_pending,
                                            fault, message):
    old, _, sha = update_pending
    if fault.get("redirect") == "other-port":
        other = publisher_factory(root=publisher.root)
        fault = dict(redirect=other.url("/chunks/" + sha))
    publisher.fault("/chunks/" + sha, **fault)
    r = worker(*worker_args("verify", cdir, publisher))
    assert r.code == 1 and r.last[0] == "ERROR", r
    assert message.format(sha=sha) in r.last[1], r
    assert installed(cdir) == release_tree(old)
    assert state_names(cdir) == ["lock"]


@pytest.mark.parametrize("name", ["installed-version", "packs.json", "journal.json"])
def test_a_folder_in_the_place_of_a_state_file_is_named(worker, publisher, cdir, update_pending,
                                                        name):
    old, _, _ = update_pending
    (cdir / ".lumvik-update" / name).mkdir(parents=True, exist_ok=True)
    for mode in ("verify", "inspect"):
        r = worker(*worker_args(mode, cdir, publisher))
        want = (f"ERROR\tarquivo de estado {name} é uma pasta; remova a pasta "
                + to_windows(cdir / ".lumvik-update" / name))
        assert (r.code, r.lines[-1]) == (1, want), r
    assert installed(cdir) == release_tree(old)
    assert publisher.requests() == []


def test_a_block_without_content_length_is_accepted(worker, publisher, cdir, update_pending):
    _, new, sha = update_pending
    publisher.fault("/chunks/" + sha, content_length="missing")
    r = worker(*worker_args("verify", cdir, publisher))
    assert r.code == 0, r
    assert installed(cdir) == release_tree(new)


def test_a_busy_installation_is_refused_before_anything_changes(worker, publisher, cdir, update_pending):
    old, _, _ = update_pending
    lock = cdir / ".lumvik-launcher.lock"
    with Sleeper(cdir.parent / (cdir.name + "-holder") / "holder.exe", hold=to_windows(lock)):
        r = worker(*worker_args("verify", cdir, publisher))
    assert r.code == 1 and r.last[1].startswith(
        "instalação em uso ou bloqueio indisponível: open " + to_windows(lock) + ": "), r
    with Sleeper(cdir / "update" / "game.exe"):
        r = worker(*worker_args("update", cdir, publisher))
    assert r.lines == ["ERROR\tfeche todas as instâncias do Gloam Reaches desta instalação antes de "
                       "atualizar ou verificar"], r
    (cdir / "update" / "game.exe").unlink()
    assert publisher.requests() == []
    assert installed(cdir) == release_tree(old)
    assert state_names(cdir) == []

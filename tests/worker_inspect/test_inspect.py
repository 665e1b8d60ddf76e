"""The worker's inspect mode on good and broken stand-in clients: its lines and exit codes."""
import pytest

from conftest import to_windows
from standins.clients import (Sleeper, broken_executable, link_folder, make_client, make_pe,
                             FIXTURES)

LINKS = "links simbólicos e junctions não são permitidos nos caminhos do cliente"
LOCAL_WARNING = ("Biblioteca local VERSION.dll: PE machine 0x014c não corresponde ao cliente x64. "
                 "A resolução efetiva depende do carregador do Windows.")


def progress(phase, message):
    return f"PROGRESS\t{phase}\t0\t0\t{message}\t0\t0\t\t0\t0"


def ready(arch):
    return progress("ready", f"Cliente {arch} disponível")


def inspect(worker, root, arch="x64"):
    return worker("-mode", "inspect", "-root", to_windows(root), "-architecture", arch)


def assert_error(r, text=None, prefix=None):
    assert r.code == 1, r
    assert len(r.lines) == 1, r
    if text is not None:
        assert r.lines[0] == "ERROR\t" + text, r
    else:
        assert r.lines[0].startswith("ERROR\t" + prefix), r


@pytest.mark.parametrize("arch,languages", [("x64", None), ("x86", None), ("x64", ("pt", "en", "es"))])
def test_complete_client_is_ready_and_leaves_only_the_lock_file(worker, cdir, arch, languages):
    make_client(cdir, arch, languages)
    before = sorted(p.relative_to(cdir) for p in cdir.rglob("*"))
    r = inspect(worker, cdir, arch)
    assert r.code == 0, r
    assert r.lines == [ready(arch), "DONE\tlocal"], r
    lock = cdir / ".lumvik-launcher.lock"
    assert lock.is_file() and lock.stat().st_size == 0
    after = sorted(p.relative_to(cdir) for p in cdir.rglob("*"))
    assert after == sorted(before + [lock.relative_to(cdir)])


def test_local_system_dll_of_the_other_architecture_is_a_warning(worker, cdir):
    make_client(cdir)
    (cdir / "update" / "version.dll").write_bytes((FIXTURES / "x86" / "lumvikcore.dll").read_bytes())
    r = inspect(worker, cdir)
    assert r.code == 0, r
    assert r.lines == [progress("warning", LOCAL_WARNING), ready("x64"), "DONE\tlocal"], r


def replace(path, source):
    path.unlink()
    path.write_bytes(source.read_bytes())


BROKEN = {
    "private DLL of the other architecture":
        (lambda root: replace(root / "update" / "lumvikcore.dll", FIXTURES / "x86" / "lumvikcore.dll"),
         "DLL privada lumvikcore.dll: PE machine 0x014c não corresponde ao cliente x64"),
    "private DLL missing":
        (lambda root: (root / "update" / "lumvikcore.dll").unlink(), "DLL do cliente ausente: lumvikcore.dll"),
    "x86 executable under the x64 name":
        (lambda root: replace(root / "update" / "ZOR_x64.exe", FIXTURES / "x86" / "ZOR.exe"),
         "arquivo não é um cliente executável x64 (PE machine 0x014c)"),
    "DLL under the executable's name":
        (lambda root: replace(root / "update" / "ZOR_x64.exe", FIXTURES / "x64" / "lumvikcore.dll"),
         "arquivo não é um cliente executável x64 (PE machine 0x8664)"),
    "executable is a folder":
        (lambda root: ((root / "update" / "ZOR_x64.exe").unlink(), (root / "update" / "ZOR_x64.exe").mkdir()),
         "executável: tipo de arquivo inesperado"),
    "executable is not a PE file":
        (lambda root: (root / "update" / "ZOR_x64.exe").write_bytes(b"#!/bin/sh\n"),
         "executável PE inválido: cabeçalho MZ ausente"),
    "realm.data is a folder":
        (lambda root: ((root / "data" / "realm.data").unlink(), (root / "data" / "realm.data").mkdir()),
         "instalação incompleta: tipo de arquivo inesperado"),
    "update is a link":
        (lambda root: ((root / "update").rename(root / "real-update"),
                       link_folder(root / "update", root / "real-update")),
         "executável: " + LINKS),
    "data is a link inside the root":
        (lambda root: ((root / "data").rename(root / "real-data"), link_folder(root / "data", root / "real-data")),
         "instalação incompleta: " + LINKS),
    "resources is a link":
        (lambda root: ((root / "resources").rename(root / "res"), link_folder(root / "resources", root / "res")),
         "instalação incompleta: " + LINKS),
}


@pytest.mark.parametrize("case", BROKEN)
def test_broken_clients(worker, cdir, case):
    make_client(cdir)
    change, message = BROKEN[case]
    change(cdir)
    assert_error(inspect(worker, cdir), message)


@pytest.mark.parametrize("case", make_pe.CASES)
def test_generated_import_tables(worker, cdir, case):
    make_client(cdir)
    broken_executable(cdir / "update" / "ZOR_x64.exe", case)
    message = make_pe.CASES[case][1]
    r = inspect(worker, cdir)
    if message is None:
        assert r.code == 0, r
        assert r.lines == [ready("x64"), "DONE\tlocal"], r
    else:
        assert_error(r, message)


def test_missing_pieces_are_named(worker, cdir):
    # Only the x86 client: the x64 executable is missing, as the file system says.
    x86 = make_client(cdir / "x86only", "x86")
    r = inspect(worker, x86)
    assert_error(r, prefix="executável: ")
    assert "ZOR_x64.exe" in r.lines[0], r

    # Two of the three language copies: the first missing one is named.
    multi = make_client(cdir / "multi", languages=("pt", "en"))
    r = inspect(worker, multi)
    assert_error(r, prefix="instalação multilíngue incompleta (es): ")
    assert "multi\\data\\es" in r.lines[0], r

    nores = make_client(cdir / "nores")
    for f in (nores / "resources").iterdir():
        f.unlink()
    (nores / "resources").rmdir()
    assert_error(inspect(worker, nores), prefix="instalação incompleta: ")


def test_links_on_the_root_path_are_refused_before_the_lock(worker, cdir):
    real = make_client(cdir / "real" / "game")
    link_folder(cdir / "linked", cdir / "real")
    r = inspect(worker, cdir / "linked" / "game")
    assert_error(r, "raiz contém link/junction ou componente que não é pasta: " + to_windows(cdir / "linked"))
    link_folder(cdir / "game-link", real)
    r = inspect(worker, cdir / "game-link")
    assert_error(r, "raiz contém link/junction ou componente que não é pasta: " + to_windows(cdir / "game-link"))
    (cdir / "file").write_bytes(b"")
    r = inspect(worker, cdir / "file" / "game")
    assert_error(r, "raiz contém link/junction ou componente que não é pasta: " + to_windows(cdir / "file"))
    assert not (real / ".lumvik-launcher.lock").exists()


def test_missing_root(worker, cdir):
    r = inspect(worker, cdir / "nothing" / "here")
    assert_error(r, prefix="raiz da instalação: ")
    assert not (cdir / "nothing").exists()


def test_interrupted_update_refuses_inspection(worker, cdir):
    make_client(cdir)
    (cdir / "update" / "ZOR_x64.exe").unlink()  # the journal is reported before anything else
    state = cdir / ".lumvik-update"
    state.mkdir()
    journal = state / "journal.json"
    journal.write_bytes(b'{"schema":1,"state":"applying","entries":[]}')
    r = inspect(worker, cdir)
    assert_error(r, "atualização interrompida; use atualizar ou verificar para recuperar antes de jogar")
    assert journal.read_bytes() == b'{"schema":1,"state":"applying","entries":[]}'


def test_install_lock(worker, cdir):
    make_client(cdir)
    lock = cdir / ".lumvik-launcher.lock"
    with Sleeper(cdir / "holder" / "holder.exe", hold=to_windows(lock)):
        r = inspect(worker, cdir)
        assert_error(r, prefix="instalação em uso ou bloqueio indisponível: open " + to_windows(lock) + ": ")
    assert inspect(worker, cdir).code == 0
    lock.unlink()
    lock.mkdir()
    assert_error(inspect(worker, cdir), "arquivo de bloqueio inválido")


def test_update_creates_the_root_and_takes_the_lock(worker, cdir):
    root = cdir / "new" / "deep" / "game"
    r = worker("-mode", "update", "-root", to_windows(root), "-architecture", "x64",
               "-manifest", "http://127.0.0.1:9/m.json", "-sha256", "a" * 64)
    # It got as far as the publication fetch, which nothing answers.
    assert r.code == 1 and r.lines[0] == progress("manifest", "Validando publicação confiável"), r
    assert (root / ".lumvik-launcher.lock").is_file()

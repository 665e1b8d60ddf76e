"""The worker's command line and report protocol, through the real program under Wine."""

import pytest

from conftest import WORKER, run_without_a_reader, to_windows

PIN = "a" * 64
MANIFEST = "https://updates.example/manifests/1.0.0.0.json"
SOURCE = ["-manifest", MANIFEST, "-sha256", PIN]

REFUSED = [
    ([], "mode deve ser check, inspect, verify ou update"),
    (["-mode", "verify", "extra", "-root", "C:\\g"], "argumentos posicionais não são permitidos"),
    (["-mode", "CHECK", "-architecture", "x64"], "mode deve ser check, inspect, verify ou update"),
    (["-mode", "check", "-architecture", "X64"], "architecture deve ser x86 ou x64"),
    (["-mode", "verify", "-architecture", "x64", *SOURCE], "root deve ser uma pasta absoluta do cliente"),
    (["-mode", "verify", "-architecture", "x64", "-root", "jogo", *SOURCE],
     "root deve ser uma pasta absoluta do cliente"),
    (["-mode", "verify", "-architecture", "x64", "-root", "C:\\", *SOURCE],
     "a raiz do disco não pode ser a pasta do cliente"),
    (["-mode", "update", "-architecture", "x64", "-root", "C:\\g\\..", *SOURCE],
     "a raiz do disco não pode ser a pasta do cliente"),
    (["-mode", "verify", "-architecture", "x64", "-root", "\\\\server\\share\\", *SOURCE],
     "a raiz do disco não pode ser a pasta do cliente"),
    (["-mode", "verify", "-architecture", "x64", "-root", "C:\\g", "-cancel-file", "cancel.flag", *SOURCE],
     "cancel-file deve ser um caminho absoluto"),
    (["-mode", "verify", "-architecture", "x64", "-root", "C:\\g", "-pause-file", "p.flag", *SOURCE],
     "pause-file deve ser um caminho absoluto"),
    (["-mode", "verify", "-architecture", "x64", "-root", "C:\\g", "-cancel-file", "C:\\x\\CANCEL.flag",
      "-pause-file", "c:\\x\\.\\cancel.flag", *SOURCE],
     "pause-file e cancel-file devem ser arquivos diferentes"),
    (["-mode", "check", "-architecture", "x64", "-catalog", "https://h/latest.json", "-sha256", PIN],
     "use catalog ou manifest/sha256"),
    (["-mode", "check", "-architecture", "x64", "-manifest", MANIFEST, "-sha256", PIN.upper()],
     "sha256 deve conter 64 caracteres hexadecimais minúsculos do manifesto confiável"),
    (["-mode", "check", "-architecture", "x64", "-catalog", "https://h/latest.json?x=1"],
     "URL de manifesto inválida"),
    (["-mode", "check", "-architecture", "x64", "-catalog", "https://u:p@h/latest.json"],
     "URL de manifesto inválida"),
    (["-mode", "check", "-architecture", "x64", "-catalog", "https://h/latest.json#f"],
     "URL de manifesto inválida"),
    (["-mode", "check", "-architecture", "x64", "-catalog", "http://updates.example/latest.json"],
     "manifesto exige HTTPS; HTTP é permitido somente em localhost para testes"),
]


@pytest.mark.parametrize("args,message", REFUSED, ids=[m[:40] + str(i) for i, (_, m) in enumerate(REFUSED)])
def test_refused_command_lines(worker, args, message):
    r = worker(*args)
    assert r.code == 2, r
    assert r.lines == ["ERROR\t" + message], r


def test_help_request_is_an_error_line_not_a_usage_text(worker):
    r = worker("-h")
    assert r.code == 2, r
    assert len(r.lines) == 1 and r.lines[0].startswith("ERROR\t"), r
    assert r.stderr == b"", r


@pytest.mark.parametrize("args", [
    ["--mode=inspect", "--architecture=x64", "--root=C:\\Games\\..\\Games\\Client\\"],
    ["-root", "C:\\Games\\Client", "-mode", "update", "-mode", "inspect", "-architecture", "x86"],
    ["-architecture", "x64", "-mode", "inspect", "-root", "C:\\g", "-catalog", "http://bad.example/x",
     "-sha256", "NOPE"],
    ["-mode", "check", "-architecture", "x64", "-catalog", "http://localhost:1/latest.json"],
    ["-mode", "check", "-architecture", "x64", "-manifest", "http://127.0.0.2:1/m.json", "-sha256", PIN],
    ["-mode", "check", "-architecture", "x64", "-manifest", "http://[::1]:1/m.json", "-sha256", PIN],
])
def test_accepted_command_lines_get_past_the_checks(worker, args):
    r = worker(*args)
    assert r.code != 2, r
    assert len(r.lines) == 1 and r.lines[0].startswith("ERROR\t"), r


def test_cancel_file_present_at_start(worker, cdir):
    cancel = cdir / "cancel.flag"
    cancel.write_bytes(b"")
    r = worker("-mode", "verify", "-root", to_windows(cdir / "missing" / "root"), "-architecture", "x64",
               *SOURCE, "-cancel-file", to_windows(cancel), "-pause-file", to_windows(cdir / "pause.flag"))
    assert r.code == 1, r
    assert r.lines == ["ERROR\toperação cancelada; verifique a instalação antes de jogar: context canceled"], r
    assert not (cdir / "missing").exists()
    assert cancel.exists(), "the worker never deletes the cancel file"


def test_unwritable_final_line_fails_the_run(cdir):
    # The reader goes away before the worker writes: the check's last line cannot be written.
    r = run_without_a_reader(WORKER, ["-mode", "check", "-architecture", "x64", "-catalog",
                                      "http://localhost:1/latest.json"])
    assert r.code == 1, r
    # ... and the run's end is still told, on standard error
    line = r.stderr.decode("utf-8", "replace")
    assert line.startswith("LumvikGRUpdateWorker: ") and "stdout" in line and line.count("\n") == 1, r

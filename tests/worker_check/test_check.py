"""The worker's check mode against the publisher stand-in: the catalog and the pinned manifest,
every refusal of a document that could substitute another publication, and the CHECK line."""
import hashlib
import json

import pytest

from conftest import to_windows
from standins.publisher import publisher, publisher_factory  # noqa: F401  (fixtures)
from standins.release_builder import Release, write_catalog

MIB = 1024 * 1024


def client_release(version="1.2.3.4", architecture="x64"):
    rel = Release(version=version, architecture=architecture)
    rel.set_file("data/realm.data", b"realm")
    rel.set_file("resources/models/a.dat", b"model")
    exe = "update/ZOR_x64.exe" if architecture == "x64" else "update/ZOR.exe"
    if architecture == "dual":
        rel.set_file("update/ZOR.exe", b"MZ32")
        exe = "update/ZOR_x64.exe"
    rel.set_file(exe, b"MZ64")
    return rel


def check(worker, *source, root="", arch="x64"):
    return worker("-mode", "check", "-root", root, "-architecture", arch, *source)


@pytest.fixture
def published(publisher):
    pub = client_release().publish(publisher.root)
    return publisher, pub


def test_catalog_and_manifest_runs_print_the_check_line(worker, published, cdir):
    host, pub = published
    r = check(worker, "-catalog", host.url("/latest.json"))
    assert (r.code, r.lines) == (0, ["CHECK\t1.2.3.4\t"]), r
    state = cdir / ".lumvik-update"
    state.mkdir()
    (state / "installed-version").write_bytes(b" 1.2.3.3 \r\n")
    r = check(worker, "-manifest", host.url("/" + pub.manifest), "-sha256", pub.sha256, root=to_windows(cdir))
    assert (r.code, r.lines) == (0, ["CHECK\t1.2.3.4\t1.2.3.3"]), r
    # the headers every document request carries
    seen = host.requests("/latest.json")[0]
    assert seen.header("User-Agent") == "LumvikGRLauncher/0.2"
    assert seen.header("Accept-Encoding") == "identity"
    assert seen.header("Accept") == "application/json"
    # a journal hides the installed version
    (state / "journal.json").write_bytes(b"{}")
    r = check(worker, "-catalog", host.url("/latest.json"), root=to_windows(cdir))
    assert r.lines == ["CHECK\t1.2.3.4\t"], r


def test_catalog_size_limit(worker, published):
    host, pub = published
    record = json.dumps({"version": pub.version, "manifest": pub.manifest, "sha256": pub.sha256})
    path = host.root / "latest.json"
    path.write_bytes(record.encode() + b" " * (65536 - len(record)))
    r = check(worker, "-catalog", host.url("/latest.json"))
    assert r.code == 0, r
    path.write_bytes(record.encode() + b" " * (65537 - len(record)))
    r = check(worker, "-catalog", host.url("/latest.json"))
    assert (r.code, r.lines) == (1, ["ERROR\tcatálogo muito grande"]), r


@pytest.mark.parametrize("fields,message", [
    ({"manifest": "manifests/1.2.3.json"}, "referência de catálogo inválida"),
    ({"manifest": "../manifests/1.2.3.4.json"}, "referência de catálogo inválida"),
    ({"sha256": "UPPER"}, "referência de catálogo inválida"),
    ({"version": "1.2.3.4 "}, "versão do catálogo diverge do manifesto"),
])
def test_catalog_refusals(worker, published, fields, message):
    host, pub = published
    record = {"version": pub.version, "manifest": pub.manifest, "sha256": pub.sha256}
    if fields.get("sha256") == "UPPER":
        fields = {"sha256": pub.sha256.upper()}
    record.update(fields)
    write_catalog(host.root, **record)
    r = check(worker, "-catalog", host.url("/latest.json"))
    assert (r.code, r.lines) == (1, ["ERROR\t" + message]), r


def test_catalog_reference_with_leading_zeros_passes(worker, publisher):
    pub = client_release(version="01.2.3.40").publish(publisher.root)
    assert pub.manifest == "manifests/01.2.3.40.json"
    r = check(worker, "-catalog", publisher.url("/latest.json"))
    assert (r.code, r.lines) == (0, ["CHECK\t01.2.3.40\t"]), r


def test_strict_catalog_reading(worker, published):
    host, pub = published
    write_catalog(host.root, version=pub.version, manifest=pub.manifest, sha256=pub.sha256, extra=1)
    r = check(worker, "-catalog", host.url("/latest.json"))
    assert r.code == 1 and r.lines[0].startswith("ERROR\tjson: ") and "extra" in r.lines[0], r
    (host.root / "latest.json").write_bytes(json.dumps(
        {"version": pub.version, "manifest": pub.manifest, "sha256": pub.sha256}).encode() + b"{}")
    r = check(worker, "-catalog", host.url("/latest.json"))
    assert r.lines == ["ERROR\tconteúdo adicional no catálogo"], r


def test_http_status_is_reported(worker, published):
    host, pub = published
    host.fault("/latest.json", status=404)
    r = check(worker, "-catalog", host.url("/latest.json"))
    assert r.lines == ["ERROR\tcatálogo: HTTP 404"], r
    host.fault("/" + pub.manifest, status=503)
    r = check(worker, "-manifest", host.url("/" + pub.manifest), "-sha256", pub.sha256)
    assert r.lines == ["ERROR\tmanifesto: HTTP 503"], r


def test_an_encoded_answer_is_refused(worker, published):
    host, pub = published
    host.fault("/latest.json", headers={"Content-Encoding": "gzip"})
    r = check(worker, "-catalog", host.url("/latest.json"))
    assert r.lines == ['ERROR\tcatálogo: codificação de conteúdo não permitida: "gzip"'], r
    host.fault("/" + pub.manifest, headers={"Content-Encoding": "br"})
    r = check(worker, "-manifest", host.url("/" + pub.manifest), "-sha256", pub.sha256)
    assert r.lines == ['ERROR\tmanifesto: codificação de conteúdo não permitida: "br"'], r


def test_manifest_pin_and_size(worker, published):
    host, pub = published
    url = host.url("/" + pub.manifest)
    host.fault("/" + pub.manifest, flip=len(pub.manifest_path.read_bytes()) - 1)  # the final newline
    r = check(worker, "-manifest", url, "-sha256", pub.sha256)
    assert r.lines == ["ERROR\tSHA-256 do manifesto não confere; publicação não foi aplicada"], r
    # an announced length above 64 MiB is refused before any body byte is needed: the host
    # sends the head and then nothing, so a client that waited for the body would hang
    host.fault("/" + pub.manifest, content_length=64 * MIB + 1, stall="body")
    r = check(worker, "-manifest", url, "-sha256", pub.sha256, )
    assert r.lines == ["ERROR\tmanifesto excede o limite permitido"], r
    assert host.requests("/" + pub.manifest)[-1].body_bytes == 0


def test_manifest_of_exactly_the_limit_is_read(worker, publisher):
    rel = client_release()
    data = rel.manifest_bytes()
    data = data + b" " * (64 * MIB - len(data))
    (publisher.root / "manifests").mkdir(parents=True)
    (publisher.root / "manifests" / "big.json").write_bytes(data)
    pin = hashlib.sha256(data).hexdigest()
    r = check(worker, "-manifest", publisher.url("/manifests/big.json"), "-sha256", pin)
    assert (r.code, r.lines) == (0, ["CHECK\t1.2.3.4\t"]), r
    (publisher.root / "manifests" / "big.json").write_bytes(data + b" ")
    r = check(worker, "-manifest", publisher.url("/manifests/big.json"),
              "-sha256", hashlib.sha256(data + b" ").hexdigest())
    assert r.lines == ["ERROR\tmanifesto excede o limite permitido"], r


def test_redirect_rules(worker, published, publisher_factory):
    host, pub = published
    catalog = host.url("/latest.json")
    # another path on the same host, its name in capitals: followed
    host.redirect_chain("/latest.json", "/real/latest.json", hops=1, origin=host.origin("LOCALHOST"))
    (host.root / "real").mkdir()
    write_catalog(host.root / "real", version=pub.version, manifest="../" + pub.manifest, sha256=pub.sha256)
    r = check(worker, "-catalog", catalog)
    assert r.lines == ["ERROR\treferência de catálogo inválida"], "the redirect was followed to real/"
    host.clear()
    # four hops pass, the fifth redirect of one request is refused
    host.redirect_chain("/latest.json", "/latest2.json", hops=4)
    write_catalog(host.root, version=pub.version, manifest=pub.manifest, sha256=pub.sha256)
    (host.root / "latest2.json").write_bytes((host.root / "latest.json").read_bytes())
    assert check(worker, "-catalog", catalog).code == 0
    host.redirect_chain("/latest.json", "/latest2.json", hops=5)
    r = check(worker, "-catalog", catalog)
    assert r.code == 1 and "redirecionamento de catálogo não permitido" in r.lines[0], r
    # another port, or a downgrade to plain HTTP, is refused
    other = publisher_factory(root=host.root)
    host.redirect_chain("/latest.json", other.url("/latest.json"), hops=1)
    r = check(worker, "-catalog", catalog)
    assert "redirecionamento de catálogo não permitido" in r.lines[0], r
    host.redirect_chain("/" + pub.manifest, host.url("/" + pub.manifest, scheme="http"), hops=1)
    host.clear("/latest.json")
    r = check(worker, "-catalog", catalog)
    assert "redirecionamento de manifesto não permitido" in r.lines[0], r


def test_untrusted_certificate_is_refused(worker, publisher_factory):
    host = publisher_factory(untrusted=True)
    client_release().publish(host.root)
    r = check(worker, "-catalog", host.url("/latest.json"))
    assert r.code == 1 and r.lines[0].startswith("ERROR\t"), r
    assert not host.requests(), "no request may reach a host whose certificate is not trusted"


def test_release_must_fit_the_installation(worker, publisher, cdir):
    rel = client_release(architecture="x64")
    pub = rel.publish(publisher.root)
    r = check(worker, "-catalog", publisher.url("/latest.json"), arch="x86")
    assert r.lines == ["ERROR\trelease x64 incompatível com cliente x86"], r
    (cdir / "update").mkdir()
    (cdir / "update" / "ZOR.exe").write_bytes(b"MZ")
    r = check(worker, "-catalog", publisher.url("/latest.json"), root=to_windows(cdir))
    assert r.lines == ["ERROR\testa instalação contém a outra arquitetura; use uma release dual para "
                       "preservar ambos os clientes"], r
    client_release(architecture="dual").publish(publisher.root)
    r = check(worker, "-catalog", publisher.url("/latest.json"), root=to_windows(cdir))
    assert r.code == 0, r
    rel.remove_file("data/realm.data")
    rel.set_file("data/pt/realm.data", b"pt")
    rel.set_file("data/en/realm.data", b"en")
    rel.publish(publisher.root)
    r = check(worker, "-catalog", publisher.url("/latest.json"))
    assert r.lines == ["ERROR\trelease incompleta: requer resources/ e realm.data em data/ ou nos tres "
                       "idiomas data/pt/, data/en/ e data/es/"], r
    assert pub  # the first publication stays valid on the host


def test_a_manifest_that_breaks_a_release_rule(worker, publisher):
    rel = client_release()
    rel.set_file("RoleSettings/SystemSettings.ini", b"x")
    pub = rel.publish(publisher.root)
    r = check(worker, "-manifest", publisher.url("/" + pub.manifest), "-sha256", pub.sha256)
    assert r.lines == ["ERROR\tcaminho reservado ou pessoal: RoleSettings/SystemSettings.ini"], r

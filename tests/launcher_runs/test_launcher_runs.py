"""Worker runs started, watched, paused and cancelled by the launcher core against the real
worker and the publisher stand-in, each followed by the launcher's own game check."""
import subprocess
import time

from conftest import BIN, BUILD, to_windows, wait_for, wine_command
from standins.publisher import publisher, publisher_factory  # noqa: F401  (fixtures)
from standins.updates import block_requests, blocks_of, client_release, installed, release_tree

DRIVER = BUILD / "tests-bin" / "launcher_run_driver.exe"
SLOW = (65536, 0.02)  # a 4 MiB block in about 1.3 s


class Driver:
    def __init__(self, cdir, host, action, root=None):
        self.root = root or cdir / "Games" / "Gloam"
        self.root.mkdir(parents=True, exist_ok=True)  # the install destination makes it
        self.config = cdir / "config" / "lumvik-launcher.ini"
        self.config.parent.mkdir(exist_ok=True)
        if not self.config.exists():
            self.config.write_text(f"[Update]\r\nCatalogUrl={host.url('/latest.json')}\r\n")
        self.signal = cdir / "signal"
        self.signal.mkdir(exist_ok=True)
        self.proc = subprocess.Popen(
            wine_command(DRIVER, [to_windows(BIN), to_windows(self.config), to_windows(self.root),
                                  action, to_windows(self.signal)]),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.events = []

    def result(self, timeout=300) -> dict:
        out, err = self.proc.communicate(timeout=timeout)
        lines = out.decode("utf-8", "replace").splitlines()
        self.events = [line for line in lines if line.startswith("event ")]
        last = [line for line in lines if line.startswith("result ")]
        assert last, (out, err)
        head, _, status = last[-1].partition(" status=")
        # "result refused <why>" or "result no-transfer": the run never started
        assert all("=" in part for part in head.split()[1:]), (last[-1], err)
        fields = dict(part.split("=", 1) for part in head.split()[1:])
        fields["status"] = status
        return fields

    def wait_for(self, name, timeout=120):
        """Until the driver signals name; its end before that fails the test."""
        wait_for(lambda: (self.signal / name).exists() or self.proc.poll() is not None, timeout, what=f"no {name}")
        assert (self.signal / name).exists(), self.proc.communicate()


def test_install_update_and_verify_end_up_to_date(publisher, cdir):
    rel = client_release()
    rel.publish(publisher.root)
    d = Driver(cdir, publisher, "install")
    r = d.result()
    assert r == {"exit": "0", "done": "1", "installed": "1.0.0.0", "check": "upToDate",
                 "pauseflag": "0", "cancelflag": "0", "status": "installedConfigure"}, r
    assert installed(d.root) == release_tree(rel)

    new = client_release("1.0.0.1")
    new.change_block("data/realm.data", 0)
    new.publish(publisher.root)
    r = Driver(cdir, publisher, "update").result()
    assert (r["exit"], r["installed"], r["check"], r["status"]) == ("0", "1.0.0.1", "upToDate", "completed"), r
    assert installed(d.root) == release_tree(new)

    r = Driver(cdir, publisher, "verify").result()
    assert (r["exit"], r["installed"], r["check"], r["status"]) == ("0", "1.0.0.1", "upToDate", "completed"), r


def test_pause_holds_the_downloads_and_resume_finishes(publisher, cdir):
    rel = client_release()
    rel.publish(publisher.root)
    block = blocks_of(rel.file_bytes("data/realm.data"))[0]
    publisher.fault("/chunks/" + block, throttle=SLOW)
    d = Driver(cdir, publisher, "pause")
    d.wait_for("paused")
    requests = len(publisher.requests())
    time.sleep(1.0)
    assert len(publisher.requests()) == requests, "no request while paused"
    (d.signal / "resume").write_bytes(b"")
    r = d.result()
    assert d.events[0] == "event pause-requested flag=1", d.events
    assert d.events[1] == "event paused text=paused", d.events
    assert d.events[2] == "event resumed flag=0", d.events
    assert (r["exit"], r["done"], r["installed"], r["pauseflag"]) == ("0", "1", "1.0.0.0", "0"), r
    assert installed(d.root) == release_tree(rel)


def install_first(publisher, cdir):
    old = client_release()
    old.publish(publisher.root)
    d = Driver(cdir, publisher, "install")
    assert d.result()["exit"] == "0"
    new = client_release("1.0.0.1")
    new.change_block("data/realm.data", 0)
    new.publish(publisher.root)
    publisher.fault("/chunks/" + blocks_of(new.file_bytes("data/realm.data"))[0], throttle=SLOW)
    return old, d.root


def test_cancel_ends_the_run_and_leaves_the_installation(publisher, cdir):
    old, root = install_first(publisher, cdir)
    r = Driver(cdir, publisher, "cancel").result()
    assert (r["exit"], r["done"], r["cancelflag"], r["pauseflag"]) == ("1", "0", "0", "0"), r
    assert r["status"].startswith("operação cancelada; verifique a instalação antes de jogar: "), r
    assert r["installed"] == "1.0.0.0" and r["check"] == "updateFound", r
    assert installed(root) == release_tree(old)


def test_a_cancel_file_that_cannot_be_made_ends_the_job(publisher, cdir):
    old, root = install_first(publisher, cdir)
    r = Driver(cdir, publisher, "cancel-blocked").result()
    assert (r["exit"], r["done"]) == ("1223", "0"), r
    assert installed(root) == release_tree(old)

"""The launcher window on the screens players have: 1920 x 1080 at 150 %, 1366 x 768 and
1280 x 720 at 100 %, and 2560 x 1440 at 150 %, where the layout fits at its own scale and must be
exactly the fixed one. Each screen is an Xvfb of that size (no taskbar: the work area is the whole
screen) with the DPI set in the registry of a Wine prefix of this suite's own. The probe opens the
real main window as the launcher does and walks it through its pages and both dialogs; between
its steps the Xvfb root window is captured to PNG (kept in <build>/artefacts/screens as
screen-<screen>-<step>.png) and the pictures are read back: what the player sees, not an
off-screen render. The dialogs are the exception: under Xvfb without a window manager, Wine
mostly leaves a popup that lies over another of its windows black on the X screen while it holds
the popup's pixels itself, so the dialogs' pictures (wine-screen-<screen>-<step>.png) are the
screen as Wine composes it, taken by the probe through the screen's device context."""
import datetime
import json
import os
import subprocess
import threading
from pathlib import Path

import pytest

from conftest import BUILD, shared_folder_of_the_build, to_windows

# A prefix of this run's own (inside the run's Wine session when a script made one), so that two
# runs side by side never end each other's screens; made from the build's prefix template.
SESSION = os.environ.get("LUMVIK_WINE_SESSION")
PREFIX = Path(SESSION) / "screens-prefix" if SESSION else BUILD / "wineprefix-screens"
TEMPLATE = BUILD / "wineprefix-template"
SCRIPTS = Path(__file__).resolve().parents[2] / "scripts"
KILL_LOG = BUILD / "wineserver-kills.log"
# The wrapper itself: the build's copy of it is bound to the build's prefix.
WINE_RUN = Path(__file__).resolve().parents[2] / "cmake" / "wine" / "wine-run.sh"
PROBE = BUILD / "tests-bin" / "launcher_screen_probe.exe"
SHOTS = BUILD / "artefacts" / "screens"
WINESERVER = "/usr/lib/wine/wineserver"

# (width, height, DPI)
SCREENS = [(1920, 1080, 144), (1366, 768, 96), (1280, 720, 96), (2560, 1440, 144)]

ACCENT = (0x00, 0x97, 0xF2)
FOOTER_BAND = (0x10, 0x14, 0x1B)
DIALOG_BAND = (0x11, 0x14, 0x1A)

# The pages' fixed layout, in 96-dpi units of the client area W x H (the layout table of the
# main window), for the screen where it must come out unchanged. Combo boxes: their closed
# height is the system's, only their place and width are the layout's.
LAYOUT = {
    100: lambda W, H: (211, 19, 94, 33), 101: lambda W, H: (320, 19, 120, 33),
    102: lambda W, H: (451, 19, 150, 33), 133: lambda W, H: (616, 19, 130, 33),
    119: lambda W, H: (W - 249, 18, 69, 36), 120: lambda W, H: (W - 172, 18, 69, 36),
    121: lambda W, H: (W - 95, 18, 69, 36), 134: lambda W, H: (W - 430, 101, 175, 30),
    107: lambda W, H: (W - 241, 101, 191, 30), 122: lambda W, H: (W - 348, 257, 135, 34),
    123: lambda W, H: (W - 205, 257, 135, 34), 106: lambda W, H: (W - 348, 303, 278, 57),
    109: lambda W, H: (W - 301, H - 49, 125, 32), 108: lambda W, H: (W - 166, H - 49, 140, 32),
    132: lambda W, H: (W - 301, H - 49, 125, 32), 110: lambda W, H: (W - 166, H - 49, 140, 32),
    112: lambda W, H: (36, 293, W - 252, 34), 113: lambda W, H: (W - 195, 293, 157, 34),
    111: lambda W, H: (W - 190, 334, 154, 31), 114: lambda W, H: (36, 401, 262, None),
    115: lambda W, H: (330, 401, 285, None), 116: lambda W, H: (655, 400, 220, 35),
    130: lambda W, H: (330, 447, 166, 30), 131: lambda W, H: (508, 447, 176, 30),
    127: lambda W, H: (36, 516, 262, 32), 128: lambda W, H: (330, 516, 262, 32),
    129: lambda W, H: (624, 516, 280, 32), 124: lambda W, H: (36, 599, 82, 38),
    125: lambda W, H: (126, 599, 82, 38), 126: lambda W, H: (216, 599, 82, 38),
    117: lambda W, H: (W - 230, H - 114, 193, 42), 118: lambda W, H: (W - 378, H - 114, 130, 42),
}

NEWS = """[news1]
title = Temporada das Marés Sombrias
summary = Novas masmorras, três chefes e recompensas de temporada até março, com um evento de abertura em cada reino e prêmios para quem completar todas as missões da temporada.
date = 12 DEZ 2026
url = https://example.org/news/1
[news2]
title = Manutenção programada
summary = Os servidores ficam fora do ar na quinta-feira, das 6h às 9h.
date = 10 DEZ 2026
[news3]
title = Evento: Noite das Lanternas
summary = Acenda as lanternas do porto e ganhe o título "Guardião da Luz".
date = 05 DEZ 2026
"""


def name_of(screen):
    w, h, dpi = screen
    return f"{w}x{h}-{dpi}dpi"


class Shot:
    """A picture of the whole screen: the PNG kept for people, its pixels for the checks."""

    def __init__(self, picture: Path, width, height, kind="png"):
        self.rgb = subprocess.run(["convert", f"{kind}:{picture}", "-depth", "8", "rgb:-"], capture_output=True,
                                  check=True, timeout=60).stdout
        self.width, self.height, self.png = width, height, picture.with_suffix(".png")
        assert len(self.rgb) == width * height * 3, f"{picture.name}: not a {width} x {height} picture"
        if kind != "png":
            subprocess.run(["convert", f"{kind}:{picture}", f"png:{self.png}"], check=True, timeout=60)
            picture.unlink()

    @classmethod
    def of_xvfb(cls, display, width, height, png: Path):
        """The Xvfb root window: what the X server shows."""
        xwd = png.with_suffix(".xwd")
        with open(xwd, "wb") as out:
            subprocess.run(["xwd", "-root", "-silent", "-display", display], stdout=out, check=True, timeout=60)
        return cls(xwd, width, height, "xwd")

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def share(self, left, top, right, bottom, colour):
        """The share of the pixels of [left, right) x [top, bottom) that are exactly colour."""
        pixels = [(x, y) for y in range(top, bottom) for x in range(left, right)]
        assert pixels, "an empty region"
        return sum(self.pixel(x, y) == colour for x, y in pixels) / len(pixels)


class Xvfb:
    def __init__(self, width, height):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as numbers:
            number = numbers.readline().strip()
        assert number, "Xvfb gave no display number"
        self.display = f":{number}"

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def wine_env(display):
    return dict(os.environ, WINEPREFIX=str(PREFIX), LUMVIK_WINE_KEEPER=str(BUILD / "wine-keeper.exe"),
                DISPLAY=display)


def set_dpi(display, dpi):
    # The first Wine program on a new display restarts the prefix's session; the probe started
    # next reads the DPI when it starts.
    subprocess.run([WINE_RUN, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                    "/d", str(dpi), "/f"], env=wine_env(display), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=300)


def make_prefix():
    """The suite's prefix as a copy of the template, when the build has one and the prefix is new
    (else the wrapper sets it up on its first use)."""
    if (PREFIX / ".setup-done").exists() or not (TEMPLATE / ".template-stamp").exists():
        return
    subprocess.run(["bash", "-c", '. "$0/wine-session.sh" && copy_wine_template "$1" "$2"',
                    str(SCRIPTS), str(TEMPLATE), str(PREFIX)], check=True, timeout=300)


def stop_wine(reason):
    """Ends the suite prefix's Wine session: each screen starts one of its own, which reads the
    screen's size and the DPI afresh (an Xvfb may get the display number of the one before).
    Only this suite's prefix is ever stopped, and each stop is logged."""
    stopped = subprocess.run([WINESERVER, "-k"], env=dict(os.environ, WINEPREFIX=str(PREFIX)),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    if stopped.returncode == 0:
        stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
        with open(KILL_LOG, "a", encoding="utf-8") as log:
            log.write(f"{stamp} wineserver -k {PREFIX}: {reason} (screens suite, pid {os.getpid()})\n")
        subprocess.run([WINESERVER, "-w"], env=dict(os.environ, WINEPREFIX=str(PREFIX)),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def run_probe(screen):
    """Runs the probe on its own screen: [(step record, Shot)] in the order of the steps."""
    width, height, dpi = screen
    make_prefix()
    folder = PREFIX / "drive_c" / "lumvik-screens" / name_of(screen)
    folder.mkdir(parents=True, exist_ok=True)
    for leftover in folder.iterdir():
        if leftover.is_file():
            leftover.unlink()
    (folder / "lumvik-launcher.ini").write_text(
        "[Launcher]\r\nUILanguage=pt\r\n[Update]\r\nCatalogUrl=https://localhost/latest.json\r\n", encoding="utf-8")
    (folder / "content.ini").write_text(NEWS, encoding="utf-8")
    SHOTS.mkdir(parents=True, exist_ok=True)
    for old in SHOTS.glob(f"*-{name_of(screen)}-*"):
        old.unlink()
    stop_wine("a new screen needs a session of its own")
    xvfb = Xvfb(width, height)
    steps = []
    try:
        set_dpi(xvfb.display, dpi)
        pictures = to_windows(SHOTS / f"wine-screen-{name_of(screen)}-")
        probe = subprocess.Popen([WINE_RUN, str(PROBE), "C:\\lumvik-screens\\" + name_of(screen), pictures],
                                 env=wine_env(xvfb.display), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        watchdog = threading.Timer(240, probe.kill)
        watchdog.start()
        try:
            for line in probe.stdout:
                text = line.decode("utf-8").strip()
                if text == "done":
                    break
                record = json.loads(text)
                step = record["step"]
                if step.endswith("-dialog"):
                    # Drawn by the probe through Wine's own screen: see the module's note.
                    shot = Shot(SHOTS / f"wine-screen-{name_of(screen)}-{step}.png", width, height)
                else:
                    shot = Shot.of_xvfb(xvfb.display, width, height, SHOTS / f"screen-{name_of(screen)}-{step}.png")
                steps.append((record, shot))
                probe.stdin.write(b"next\n")
                probe.stdin.flush()
            code = probe.wait(timeout=60)
        finally:
            watchdog.cancel()
            if probe.poll() is None:
                probe.kill()
        assert code == 0, f"the probe ended with {code} after {[s[0]['step'] for s in steps]}"
    finally:
        stop_wine(f"the screen {name_of(screen)} is done")
        xvfb.stop()
    return steps


@pytest.fixture(scope="module", autouse=True)
def pictures_of_this_run():
    """The pictures' folder is the build's: one run of this suite at a time writes it."""
    with shared_folder_of_the_build("screens"):
        yield


@pytest.fixture(scope="module", params=SCREENS, ids=name_of)
def screen_run(request):
    assert PROBE.exists(), f"{PROBE} is not built"
    steps = run_probe(request.param)
    for record, shot in steps:
        print(f"{shot.png}: {record['step']}, scale {record['scale']:.4f}, font {record['font']} px")
    assert [r["step"] for r, _ in steps] == ["home-news", "home-guides", "settings", "install-destination",
                                            "update-dialog", "accounts-dialog"]
    return request.param, steps


def inside(inner, outer):
    return inner[0] >= outer[0] and inner[1] >= outer[1] and inner[2] <= outer[2] and inner[3] <= outer[3]


def overlap(a, b):
    return min(a[2], b[2]) > max(a[0], b[0]) and min(a[3], b[3]) > max(a[1], b[1])


def main_steps(steps):
    return [(r, s) for r, s in steps if not r["step"].endswith("-dialog")]


def test_every_window_lies_inside_the_work_area(screen_run):
    (width, height, dpi), steps = screen_run
    for record, _ in steps:
        step = record["step"]
        # Under Xvfb there is no taskbar: the work area is the whole screen.
        assert record["work"] == [0, 0, width, height], step
        assert record["dpi"] == dpi, step
        assert inside(record["window"], record["work"]), f"{step}: window {record['window']}"
        assert inside(record["client"], record["window"]), step
    for record, _ in main_steps(steps):
        min_width, min_height = record["minTrack"]
        assert min_width <= width and min_height <= height, f"{record['step']}: minimum {record['minTrack']}"


def test_every_visible_control_lies_inside_the_client_area_and_none_overlap(screen_run):
    _, steps = screen_run
    for record, _ in steps:
        step, client, controls = record["step"], record["client"], record["controls"]
        assert controls, step
        for c in controls:
            assert inside(c["rect"], client), f"{step}: control {c['id']} {c['text']!r} at {c['rect']}, client {client}"
        for i, a in enumerate(controls):
            for b in controls[i + 1:]:
                assert not overlap(a["rect"], b["rect"]), f"{step}: {a['id']} and {b['id']} overlap"


def control(record, control_id):
    found = [c for c in record["controls"] if c["id"] == control_id]
    assert found, f"{record['step']}: no visible control {control_id}"
    return found[0]


def test_the_buttons_and_the_footer_are_on_the_screen_whole(screen_run):
    """Read from the captures: the footer band reaches the window's bottom, and each page's
    accent button (play or install, "Salvar", "Instalar jogo", the dialogs' yes and save) shows
    its face down to its last row."""
    _, steps = screen_run
    by_step = {r["step"]: (r, s) for r, s in steps}
    for record, shot in main_steps(steps):
        left, _, _, bottom = record["client"]
        scale = record["scale"]
        band = shot.share(left + 2, bottom - int(50 * scale), left + int(20 * scale), bottom - 1, FOOTER_BAND)
        assert band > 0.95, f"{shot.png.name}: footer band {band:.2f}"
    expected = [("home-guides", 106, None), ("settings", 117, "Salvar"), ("install-destination", 117, "Instalar jogo"),
                ("update-dialog", 1001, None), ("accounts-dialog", 3006, "Salvar conta")]
    for step, button_id, text in expected:
        record, shot = by_step[step]
        button = control(record, button_id)
        if text is not None:
            assert button["text"] == text, step
        l, t, r, b = button["rect"]
        margin = (r - l) // 10
        for row in (t + 1, b - 2):
            face = shot.share(l + margin, row, r - margin, row + 1, ACCENT)
            assert face > 0.9, f"{shot.png.name}: button {button_id} row {row - t}: accent {face:.2f}"
    for step in ("update-dialog", "accounts-dialog"):
        record, shot = by_step[step]
        left, top, right, _ = record["client"]
        header = shot.share(left + 2, top + 2, left + 20, top + 15, DIALOG_BAND)
        assert header > 0.95, f"{shot.png.name}: header band {header:.2f}"


def test_the_layout_scale_is_the_screens_own_where_it_fits_and_the_texts_stay_readable(screen_run):
    (width, height, dpi), steps = screen_run
    own = dpi / 96
    for record, _ in steps:
        scale = record["scale"]
        fits = int(1020 * own + 0.5) <= width and int(830 * own + 0.5) <= height
        if fits:
            assert scale == pytest.approx(own, abs=1e-6), record["step"]
        else:
            assert scale < own, record["step"]
        # The smallest texts are drawn at 10 px of the layout; the interface font is 14.
        assert 10 * scale >= 8.0, f"{record['step']}: smallest text {10 * scale:.1f} px"
        assert record["font"] == -int(14 * scale + 0.5), record["step"]


def test_where_the_layout_fits_it_is_exactly_the_fixed_one(screen_run):
    screen, steps = screen_run
    if screen != (2560, 1440, 144):
        pytest.skip("the layout is scaled down on this screen")
    first = steps[0][0]
    window = first["window"]
    assert (window[2] - window[0], window[3] - window[1]) == (1860, 1298)  # 1240 x 865 at 150 %
    assert first["minTrack"] == [1530, 1245]
    assert first["font"] == -21
    for record, _ in main_steps(steps):
        cl, ct, cr, cb = record["client"]
        W, H = int((cr - cl) / 1.5), int((cb - ct) / 1.5)
        for c in record["controls"]:
            x, y, w, h = LAYOUT[c["id"]](W, H)
            l, t, r, b = c["rect"]
            got = (l - cl, t - ct, r - l, b - t)
            want = tuple(None if v is None else int(v * 1.5 + 0.5) for v in (x, y, w, h))
            assert got[:3] == want[:3] and (want[3] is None or got[3] == want[3]), \
                f"{record['step']}: control {c['id']} at {got}, the layout gives {want}"

"""A full repaint of the launcher's home page at 100 % and 150 %, in milliseconds, against a plain
GDI+ fill of the same client area in the same run (home_repaint_bench.exe: the real main window,
hidden, guide cards, all images). Three figures per scale: the window's own painting
(PaintMainWindow), the page as shown (that and every visible control), and the reference fill.
The program runs several times; each figure is the median."""
import statistics
import subprocess

from harness import BUILD, WINE_RUN

EXE = BUILD / "bench-bin" / "home_repaint_bench.exe"
RUNS = 3


def one_run():
    proc = subprocess.run([WINE_RUN, str(EXE)], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=300)
    if proc.returncode != 0:
        raise RuntimeError(f"home_repaint_bench failed ({proc.returncode}): {proc.stderr[-500:]!r}")
    figures = {}
    for line in proc.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split("\t")
        if len(fields) == 2:
            figures[fields[0]] = float(fields[1])
    if "fill_ms_150" not in figures:
        raise RuntimeError(f"home_repaint_bench printed no figures: {proc.stdout[-500:]!r} "
                           f"{proc.stderr[-500:]!r}")
    return figures


def main():
    runs = [one_run() for _ in range(RUNS)]
    for percent in (100, 150):
        median = {k: statistics.median(r[f"{k}_{percent}"] for r in runs)
                  for k in ("painting_ms", "page_ms", "fill_ms", "client_pixels")}
        fill = median["fill_ms"]
        print(f"{percent} % ({median['client_pixels'] / 1e6:.2f} Mpx): window painting "
              f"{median['painting_ms']:.2f} ms ({median['painting_ms'] / fill:.1f} x the fill), "
              f"page with its controls {median['page_ms']:.2f} ms "
              f"({median['page_ms'] / fill:.1f} x), plain GDI+ fill {fill:.2f} ms; "
              f"median of {RUNS} runs")


if __name__ == "__main__":
    main()

"""The launcher's images: a fresh run of the generator gives the bytes the build compiled in,
and every file is a well-formed 8-bit RGBA PNG or an icon with every shell size."""
import os
import struct
import subprocess
import sys
import zlib
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
BUILT = Path(os.environ.get("LUMVIK_BUILD", HERE.parents[1] / "build")) / "launcher/resources/artwork"
PNG_SIZES = {
    "banner.png": (1680, 440),
    "logo-small.png": (128, 128),
    "logo-large.png": (720, 346),
    **{f"class-{n}.png": (36, 36) for n in ("warrior", "mage", "priest", "assassin", "bard",
                                            "marksman", "protector", "reaper", "martyr")},
}
ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]


@pytest.fixture(scope="module")
def fresh(tmp_path_factory):
    out = tmp_path_factory.mktemp("artwork")
    subprocess.run([sys.executable, str(HERE / "make_artwork.py"), str(out)], check=True)
    return out


def png_header(data):
    """(width, height, bit depth, colour type) after checking signature, CRCs and the stream."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, chunks, idat = 8, [], b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, kind
        chunks.append(kind)
        if kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert chunks[0] == b"IHDR" and chunks[-1] == b"IEND"
    w, h, depth, colour = struct.unpack(">IIBB", data[16:26])
    assert len(zlib.decompress(idat)) == h * (1 + w * 4)
    return w, h, depth, colour


def test_a_second_run_gives_the_bytes_the_build_compiled_in(fresh):
    names = sorted(p.name for p in fresh.iterdir())
    assert names == sorted([*PNG_SIZES, "launcher.ico"])
    for name in names:
        assert (BUILT / name).read_bytes() == (fresh / name).read_bytes(), name


def test_images_are_8_bit_rgba_pngs_of_their_size(fresh):
    for name, size in PNG_SIZES.items():
        assert png_header((fresh / name).read_bytes()) == (*size, 8, 6), name


def test_the_icon_holds_every_shell_size_with_png_only_at_256(fresh):
    data = (fresh / "launcher.ico").read_bytes()
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    assert (reserved, kind, count) == (0, 1, len(ICON_SIZES))
    for i, size in enumerate(ICON_SIZES):
        w, h, _, _, planes, bits, length, offset = struct.unpack(
            "<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        assert (w or 256, h or 256, planes, bits) == (size, size, 1, 32)
        image = data[offset:offset + length]
        assert len(image) == length
        if size == 256:
            assert png_header(image) == (256, 256, 8, 6)
        else:
            hsize, bw, bh, _, bpp = struct.unpack("<IiiHH", image[:16])
            mask = ((size + 31) // 32) * 4 * size
            assert (hsize, bw, bh, bpp) == (40, size, 2 * size, 32)
            assert length == 40 + size * size * 4 + mask

"""What is measured: framerun's three modes and the peers a user would pick,
each a command over the same frame folder and a reader of its result as
palette indexes (every result colour checked to be one of the 16)."""

import os

import numpy as np

from palette_io import PALETTE, indexes_of, read_frn

FIRST = 10000


class Tools:
    """Paths the commands use."""

    def __init__(self, framerun, python, magick, work):
        self.framerun = framerun
        self.python = python
        self.magick = magick  # ImageMagick's convert, or None
        self.here = os.path.dirname(os.path.abspath(__file__))
        self.palette16 = os.path.join(work, "palette16.png")  # 16 x 1
        self.palette256 = os.path.join(work, "palette256.png")  # 16 x 16, each colour 16 times
        from PIL import Image

        colours = [tuple(int(v) for v in c) for c in PALETTE]
        small = Image.new("RGB", (16, 1))
        small.putdata(colours)
        small.save(self.palette16)
        big = Image.new("RGB", (16, 16))
        big.putdata([colours[i % 16] for i in range(256)])  # paletteuse takes exactly 256
        big.save(self.palette256)


class Variant:
    def __init__(self, name, group, dithers, command, reader, short=None, per_picture=False):
        self.name = name
        self.group = group
        self.dithers = dithers  # a peer that dithers (the speed goal's field)
        self.command = command  # (tools, src, frames, out) -> argv
        self.reader = reader  # (out, frames, (w, h)) -> indexes
        self.short = short or name  # label in the pictures
        # Each picture reduced on its own, at a cost nearly all per picture:
        # the result may be made in parts (start, count) side by side, and
        # the time taken over the first frames alone.
        self.per_picture = per_picture


def _framerun(mode):
    def command(tools, src, frames, out):
        return [tools.framerun, "convert", "-q", "-C", src, "--dither", mode,
                str(FIRST), str(FIRST + frames - 1), out]

    return Variant(f"framerun {mode}", "framerun", False, command, lambda out, n, size: read_frn(out),
                   short=f"framerun {mode}")


def _read_pal8(out, frames, size):
    w, h = size
    data = np.fromfile(out, dtype=np.uint8)
    if data.size != frames * (w * h + 1024):
        raise ValueError(f"{out}: {data.size} bytes, not {frames} pal8 frames of {w} x {h}")
    data = data.reshape(frames, w * h + 1024)
    idx = data[:, : w * h]
    pal = data[:, w * h :].reshape(frames, 256, 4)[:, :, [2, 1, 0]]  # B G R A in memory
    rgb = np.take_along_axis(pal, idx[:, :, np.newaxis].astype(np.int64), axis=1)
    return indexes_of(rgb).reshape(frames, h, w)


def _ffmpeg(label, options, rectangle):
    filt = "paletteuse=" + options + (":diff_mode=rectangle" if rectangle else "")

    def command(tools, src, frames, out):
        return ["ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-filter_complex_threads", "1",
                "-start_number", str(FIRST), "-i", os.path.join(src, "%d.bmp"), "-i", tools.palette256,
                "-filter_complex", f"[0][1]{filt}", "-frames:v", str(frames), "-f", "rawvideo",
                "-pix_fmt", "pal8", out]

    name = f"ffmpeg {label}" + (" rect" if rectangle else "")
    return Variant(name, "ffmpeg", "dither=none" not in options, command, _read_pal8)


def _read_rgb(out, frames, size):
    w, h = size
    data = np.fromfile(out, dtype=np.uint8)
    if data.size != frames * w * h * 3:
        raise ValueError(f"{out}: {data.size} bytes, not {frames} RGB frames of {w} x {h}")
    return indexes_of(data.reshape(frames, h, w, 3))


def _magick(method):
    def command(tools, src, frames, out, start=0):
        files = [os.path.join(src, f"{FIRST + k}.bmp") for k in range(start, start + frames)]
        return [tools.magick, "-limit", "thread", "1", *files, "-dither", method, "-remap", tools.palette16,
                "-depth", "8", f"RGB:{out}"]

    return Variant(f"ImageMagick {method}", "magick", True, command, _read_rgb, short=f"IM {method}",
                   per_picture=True)


def _read_pillow(out, frames, size):
    w, h = size
    data = np.fromfile(out, dtype=np.uint8)
    if data.size != frames * w * h:
        raise ValueError(f"{out}: {data.size} bytes, not {frames} frames of {w} x {h}")
    # The script's palette repeats the 16 colours: index i is colour i % 16.
    return indexes_of(PALETTE[data % 16]).reshape(frames, h, w)


def _pillow():
    def command(tools, src, frames, out):
        colours = ";".join(",".join(str(int(v)) for v in c) for c in PALETTE)
        return [tools.python, os.path.join(tools.here, "pillow_peer.py"), src, str(FIRST),
                str(FIRST + frames - 1), out, colours]

    return Variant("Pillow FLOYDSTEINBERG", "pillow", True, command, _read_pillow, short="Pillow FS")


def variants(tools):
    found = [_framerun(m) for m in ("none", "ordered", "diffusion")]
    found.append(_ffmpeg("none", "dither=none", False))
    for rectangle in (False, True):
        for scale in range(6):
            found.append(_ffmpeg(f"bayer{scale}", f"dither=bayer:bayer_scale={scale}", rectangle))
        found.append(_ffmpeg("floyd_steinberg", "dither=floyd_steinberg", rectangle))
        found.append(_ffmpeg("sierra2_4a", "dither=sierra2_4a", rectangle))
    if tools.magick:
        found += [_magick("FloydSteinberg"), _magick("Riemersma")]
    found.append(_pillow())
    return found


# The columns of the side-by-side pictures, after the source.
PICTURED = [
    "framerun none", "framerun ordered", "framerun diffusion", "ffmpeg bayer0", "ffmpeg bayer2",
    "ffmpeg floyd_steinberg", "ffmpeg sierra2_4a", "ImageMagick FloydSteinberg", "ImageMagick Riemersma",
    "Pillow FLOYDSTEINBERG", "ffmpeg floyd_steinberg rect",
]

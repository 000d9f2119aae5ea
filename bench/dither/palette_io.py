"""framerun's 16-colour palette, frame-run files read back to palette
indexes, and 24-bit BMP frames written from numpy pictures."""

import os
import struct

import numpy as np

# By index, as docs/format.md lists them.
PALETTE = np.array(
    [
        (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128),
        (128, 0, 0), (128, 0, 128), (128, 128, 0), (192, 192, 192),
        (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255),
        (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
    ],
    dtype=np.uint8,
)
NAMES = [
    "black", "navy", "green", "teal", "maroon", "purple", "olive", "silver",
    "grey", "blue", "lime", "aqua", "red", "fuchsia", "yellow", "white",
]

_KEYS = (PALETTE[:, 0].astype(np.int64) << 16) | (PALETTE[:, 1].astype(np.int64) << 8) | PALETTE[:, 2]
_ORDER = np.argsort(_KEYS)
_SORTED = _KEYS[_ORDER]


class NotPaletteColours(Exception):
    """A tool's result holds a colour outside the 16."""


def indexes_of(rgb):
    """The palette index of every pixel of rgb (..., 3 uint8); raises
    NotPaletteColours when a pixel is not exactly one of the 16 colours."""
    keys = (rgb[..., 0].astype(np.int64) << 16) | (rgb[..., 1].astype(np.int64) << 8) | rgb[..., 2]
    at = np.clip(np.searchsorted(_SORTED, keys), 0, len(_SORTED) - 1)
    bad = _SORTED[at] != keys
    if bad.any():
        colours = {tuple(int(v) for v in c) for c in rgb[bad][:1000]}
        raise NotPaletteColours(f"{int(bad.sum())} pixels outside the palette, e.g. {sorted(colours)[:5]}")
    return _ORDER[at].astype(np.uint8)


def nearest_indexes(rgb):
    """framerun's nearest-colour rule, worked out here on its own: least
    squared RGB distance, ties to the lower index."""
    flat = rgb.reshape(-1, 3).astype(np.int32)
    best = np.zeros(len(flat), dtype=np.uint8)
    best_d = np.full(len(flat), 1 << 30, dtype=np.int32)
    for i, c in enumerate(PALETTE.astype(np.int32)):
        d = ((flat - c) ** 2).sum(axis=1)
        closer = d < best_d
        best[closer] = i
        best_d[closer] = d[closer]
    return best.reshape(rgb.shape[:-1])


def read_frn(path):
    """The frames of a frame-run file as a (frames, height, width) array of
    palette indexes (every frame at the header's size)."""
    data = np.fromfile(path, dtype=np.uint8)
    width = int(data[0]) | int(data[1]) << 8
    height = int(data[2]) | int(data[3]) << 8
    pixels = width * height
    frames = []
    pos = 4
    while pos < len(data):
        counter = int(data[pos])
        pos += 1
        rec = 1 + counter
        count = min(pixels, (len(data) - pos) // rec)
        recs = data[pos : pos + count * rec].reshape(-1, rec).astype(np.int64)
        lengths = np.zeros(len(recs), dtype=np.int64)
        for k in range(counter):
            lengths |= recs[:, 1 + k] << (8 * k)
        ends = np.cumsum(lengths)
        last = int(np.searchsorted(ends, pixels))
        if last >= len(ends) or ends[last] != pixels:
            raise ValueError(f"{path}: a frame's runs do not add up to {pixels} pixels")
        frames.append(np.repeat(recs[: last + 1, 0], lengths[: last + 1]).astype(np.uint8).reshape(height, width))
        pos += (last + 1) * rec
    return np.stack(frames)


def write_bmp24(path, rgb):
    """rgb (height, width, 3 uint8) as an uncompressed bottom-up 24-bit BMP."""
    height, width, _ = rgb.shape
    stride = (width * 3 + 3) & ~3
    rows = np.zeros((height, stride), dtype=np.uint8)
    rows[:, : width * 3] = rgb[::-1, :, ::-1].reshape(height, width * 3)
    size = 54 + rows.size
    header = b"BM" + struct.pack("<IHHI", size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, rows.size, 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + rows.tobytes())


def write_frames(directory, frames, first=10000):
    """frames (n, height, width, 3) as FIRST.bmp, FIRST+1.bmp, ... in directory."""
    os.makedirs(directory, exist_ok=True)
    for k, frame in enumerate(frames):
        write_bmp24(os.path.join(directory, f"{first + k}.bmp"), frame)


def read_frames(directory, count, first=10000):
    """FIRST.bmp ... of directory as (count, height, width, 3) uint8."""
    from PIL import Image

    return np.stack(
        [np.asarray(Image.open(os.path.join(directory, f"{first + k}.bmp")).convert("RGB")) for k in range(count)]
    )

#!/usr/bin/env python3
"""The usual alternative to framerun, for comparison: a vectorised Pillow +
numpy script that writes the same frame-run file for direct-colour frames.

    pillow_convert.py FIRST LAST OUTPUT     (frames read from the current folder)
"""
import sys

import numpy as np
from PIL import Image

PALETTE = np.array(
    [
        (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128),
        (128, 0, 0), (128, 0, 128), (128, 128, 0), (192, 192, 192),
        (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255),
        (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
    ],
    dtype=np.int32,
)
PALETTE_NORMS = (PALETTE**2).sum(axis=1)


def reduce(path):
    rgb = np.asarray(Image.open(path).convert("RGB"), dtype=np.int32)
    flat = rgb.reshape(-1, 3)
    # Squared distance to each palette colour, less the pixel's own |c|^2,
    # which is the same for every candidate; argmin keeps the lower index on ties.
    dist = PALETTE_NORMS[None, :] - 2 * (flat @ PALETTE.T)
    return rgb.shape[1], rgb.shape[0], dist.argmin(axis=1).astype(np.uint8)


def record(indexes):
    if indexes.size == 0:
        return b"\x01"
    starts = np.flatnonzero(np.concatenate(([True], indexes[1:] != indexes[:-1])))
    lengths = np.diff(np.concatenate((starts, [indexes.size]))).astype(np.uint32)
    longest = int(lengths.max())
    width = 1 if longest < 255 else 2 if longest <= 65534 else 4
    runs = np.empty((starts.size, 1 + width), dtype=np.uint8)
    runs[:, 0] = indexes[starts]
    runs[:, 1:] = lengths.astype("<u4").view(np.uint8).reshape(-1, 4)[:, :width]
    return bytes([width]) + runs.tobytes()


def main():
    first, last, output = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    width, height, _ = reduce(f"{first}.bmp")
    with open(output, "wb") as out:
        out.write(bytes([width & 0xFF, (width >> 8) & 0xFF, height & 0xFF, (height >> 8) & 0xFF]))
        for number in range(first, last + 1):
            out.write(record(reduce(f"{number}.bmp")[2]))


if __name__ == "__main__":
    main()

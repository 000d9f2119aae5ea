"""Frame-run files written by hand for the DOS tests (docs/format.md): a
header of the first frame's width and height, then per frame a counter width
byte and runs of (index, length). Whole frames come from encode(); damaged
ones are put together from the same pieces."""

import random
import struct


def header(width, height):
    return struct.pack("<HH", width & 0xFFFF, height & 0xFFFF)


def runs_of(pixels):
    """The runs of PIXELS (a list of indexes): [(index, length), ...]."""
    runs = []
    for index in pixels:
        if runs and runs[-1][0] == index:
            runs[-1][1] += 1
        else:
            runs.append([index, 1])
    return [tuple(run) for run in runs]


def record(runs, width=None):
    """A frame record of RUNS with the counter width WIDTH (1, 2 or 4; by
    default the one the format's writer picks)."""
    longest = max((length for _, length in runs), default=0)
    if width is None:
        width = 1 if longest < 255 else (2 if longest <= 65534 else 4)
    kind = {1: "B", 2: "<H", 4: "<I"}[width]
    body = bytearray([width])
    for index, length in runs:
        body.append(index)
        body += struct.pack(kind, length)
    return bytes(body)


def encode(width, height, frames):
    """A whole file of FRAMES (each a list of width * height indexes)."""
    return header(width, height) + b"".join(record(runs_of(frame)) for frame in frames)


def scene(width, height, count, seed, longest=6, colours=16):
    """COUNT frames of WIDTH x HEIGHT: runs of 1 to LONGEST pixels in random
    colours below COLOURS, every colour present, each frame different."""
    rng = random.Random(seed)
    frames = []
    for _ in range(count):
        pixels = []
        while len(pixels) < width * height:
            pixels += [rng.randrange(colours)] * rng.randint(1, longest)
        pixels = pixels[:width * height]
        for index in range(min(colours, len(pixels))):
            pixels[rng.randrange(len(pixels))] = index
        frames.append(pixels)
    return frames


def solid_frames(width, height, count):
    """COUNT frames, frame k (from 0) of a colour and a bar that tell it apart
    from the others: the background k % 15 + 1, a black bar at column k."""
    frames = []
    for k in range(count):
        pixels = [k % 15 + 1] * (width * height)
        for y in range(height):
            pixels[y * width + k % width] = 0
        frames.append(pixels)
    return frames

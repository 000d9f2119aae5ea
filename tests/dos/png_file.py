"""Reads the PNG files the DOS tests compare: DOSBox's screenshots (8-bit
palette or RGB) and `framerun decode --png`'s frames (4- or 8-bit palette),
into rows of (r, g, b). Non-interlaced, 8 bits a channel or palette indexes
of 1 to 8 bits: what those two write."""

import struct
import zlib


class BadPng(Exception):
    pass


class Picture:
    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self.rows = rows  # rows[y][x] == (r, g, b)

    def pixel(self, x, y):
        return self.rows[y][x]


def _chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise BadPng("not a PNG")
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length:
            raise BadPng("cut short")
        yield kind, body
        at += 12 + length
        if kind == b"IEND":
            return
    raise BadPng("no IEND")


def _unfilter(raw, height, stride, step):
    rows = []
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                pa, pb, pc = abs(guess - left), abs(guess - up), abs(guess - corner)
                near = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + near) & 0xFF
            elif kind != 0:
                raise BadPng(f"filter {kind}")
        rows.append(bytes(line))
        previous = line
    return rows


def read(path):
    with open(path, "rb") as file:
        data = file.read()
    header = None
    palette = []
    idat = b""
    for kind, body in _chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body) - 2, 3)]
        elif kind == b"IDAT":
            idat += body
    if header is None:
        raise BadPng("no IHDR")
    width, height, depth, colour, _, _, interlace = header
    if interlace:
        raise BadPng("interlaced")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    if colour != 3 and depth != 8:
        raise BadPng(f"{depth} bits a channel")
    try:
        raw = zlib.decompress(idat)
    except zlib.error as error:
        raise BadPng(str(error)) from None
    stride = (width * channels * depth + 7) // 8
    if len(raw) < height * (stride + 1):
        raise BadPng("pixel data cut short")
    lines = _unfilter(raw, height, stride, max(1, channels * depth // 8))
    rows = []
    for line in lines:
        if colour == 3:
            per_byte = 8 // depth
            mask = (1 << depth) - 1
            indexes = [(line[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & mask
                       for x in range(width)]
            rows.append([palette[i] for i in indexes])
        elif colour in (2, 6):
            rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        else:
            rows.append([(line[x * channels],) * 3 for x in range(width)])
    return Picture(width, height, rows)

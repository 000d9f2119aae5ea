"""Pillow's peer, as a user would write it: every frame FIRST.bmp ... LAST.bmp
of DIR quantized to the 16 colours with Floyd-Steinberg, the index bytes of
every frame written one after the other to OUT.

    pillow_peer.py DIR FIRST LAST OUT R,G,B;R,G,B;... (the 16 colours)"""

import os
import sys

from PIL import Image


def main():
    folder, first, last, out, colours = sys.argv[1:6]
    rgb = [int(v) for c in colours.split(";") for v in c.split(",")]
    palette = Image.new("P", (1, 1))
    palette.putpalette(rgb * (768 // len(rgb)))  # 256 entries: index i is colour i % 16
    with open(out, "wb") as f:
        for n in range(int(first), int(last) + 1):
            frame = Image.open(os.path.join(folder, f"{n}.bmp")).convert("RGB")
            f.write(frame.quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG).tobytes())


if __name__ == "__main__":
    main()

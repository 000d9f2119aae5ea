"""Where the player puts a picture on the emulated screen, and the comparison
of a screenshot with the frame `framerun decode --png` drew.

The screen is 80 columns of cells; a layout says how many rows of cells and
how many picture rows each cell holds (1 in VGA's 80 x 50 cells, 2 in the
half-block modes). A picture is centred, its offsets rounded down in cells
and half cells. The screenshot's colours are told apart by the nearest
colour of the 32 of both palettes: a VGA DAC keeps 6 bits a channel, so the
bytes of a screenshot need not be the palette's, but each colour stays far
nearer its own entry than any other, and the format's colours are told from
the adapter's own (silver from light grey, olive from brown)."""

import functools

FORMAT = [(0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128),
          (128, 128, 0), (192, 192, 192), (128, 128, 128), (0, 0, 255), (0, 255, 0),
          (0, 255, 255), (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255)]
RGBI = [(0, 0, 0), (0, 0, 0xAA), (0, 0xAA, 0), (0, 0xAA, 0xAA), (0xAA, 0, 0), (0xAA, 0, 0xAA),
        (0xAA, 0x55, 0), (0xAA, 0xAA, 0xAA), (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF),
        (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF), (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF),
        (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]
# DOSBox's EGA (machine=ega) shows attribute 6 as dark yellow, AAAA00, in
# its own text mode at the DOS prompt; a program that sets the palette
# register as a real EGA's BIOS does gets brown. Both are that adapter's.
DOSBOX_EGA = RGBI[:6] + [(0xAA, 0xAA, 0)] + RGBI[7:]
PALETTES = {"format": FORMAT, "rgbi": RGBI, "dosbox_ega": DOSBOX_EGA}


def on_screen(machine, palette_name):
    """The palettes whose colours a frame drawn in PALETTE_NAME's may show
    on MACHINE."""
    if machine == "ega" and palette_name == "rgbi":
        return ("rgbi", "dosbox_ega")
    return (palette_name,)


def shown_as(colour, palette_names, index):
    """Whether the screen colour COLOUR shows INDEX in one of PALETTE_NAMES."""
    return any(shown_index(colour, name) == index for name in palette_names)


def distance(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b))


def nearest(colour, palette):
    """The index of COLOUR's nearest colour in PALETTE, ties to the lower."""
    return min(range(len(palette)), key=lambda i: (distance(colour, palette[i]), i))


@functools.lru_cache(maxsize=4096)
def shown_index(colour, palette_name):
    """The index of PALETTE_NAME that the screen colour COLOUR shows, or None
    when it is nearer a colour of the other palette than any of this one."""
    palette = PALETTES[palette_name]
    other = PALETTES["format" if palette_name != "format" else "rgbi"]
    index = nearest(colour, palette)
    if distance(colour, palette[index]) > distance(colour, other[nearest(colour, other)]):
        return None
    return index


class Layout:
    """A text mode as the player uses it: ROWS rows of 80 cells, PER_CELL
    picture rows in each."""

    def __init__(self, name, rows, per_cell):
        self.name = name
        self.rows = rows
        self.per_cell = per_cell

    def offsets(self, width, height):
        return (80 - width) // 2, (self.rows * self.per_cell - height) // 2


LAYOUTS = {
    "cells": Layout("VGA 80x50 cells", 50, 1),
    "vga_half": Layout("VGA 80x50 half blocks", 50, 2),
    "half": Layout("80x25 half blocks", 25, 2),
}


def describe(colour):
    return "#%02X%02X%02X" % colour


def compare(shot, frame, layout, palette_name, shown_in=None):
    """None when the screenshot SHOT shows the png_file.Picture FRAME, drawn
    in PALETTE_NAME, in LAYOUT in the same colours (or those of one of the
    palettes SHOWN_IN) with black around it; else what differs."""
    if shot.width % 80 or shot.height % (layout.rows * layout.per_cell):
        return (f"a screenshot of {shot.width}x{shot.height} is not {layout.name} "
                f"(the mode is not the one expected)")
    palette = PALETTES[palette_name]
    cell_w = shot.width // 80
    block_h = shot.height // (layout.rows * layout.per_cell)
    x0, y0 = layout.offsets(frame.width, frame.height)
    wrong = []
    covered = set()
    for y in range(frame.height):
        for x in range(frame.width):
            column, row = x0 + x, y0 + y
            if not (0 <= column < 80 and 0 <= row < layout.rows * layout.per_cell):
                continue
            covered.add((column, row // layout.per_cell))
            want = nearest(frame.pixel(x, y), palette)
            seen = shot.pixel(column * cell_w + cell_w // 2, row * block_h + block_h // 2)
            if not shown_as(seen, shown_in or (palette_name,), want):
                wrong.append(f"pixel ({x}, {y}): {describe(seen)} on the screen, "
                             f"index {want} {describe(palette[want])} in the frame")
    wrong += _black_around(shot, layout, covered, (x0, y0, frame.width, frame.height))
    if wrong:
        return f"{len(wrong)} differences; the first: " + "; ".join(wrong[:6])
    return None


def _black_around(shot, layout, covered, picture):
    """The places outside the picture that are not black: every pixel of the
    cells the picture leaves alone, the centre of each half outside it in
    the cells it shares."""
    x0, y0, width, height = picture
    cell_w = shot.width // 80
    cell_h = shot.height // layout.rows
    block_h = cell_h // layout.per_cell
    wrong = []
    for row in range(layout.rows):
        for column in range(80):
            if (column, row) in covered:
                for half in range(layout.per_cell):
                    line = row * layout.per_cell + half
                    if not y0 <= line < y0 + height:
                        seen = shot.pixel(column * cell_w + cell_w // 2,
                                          line * block_h + block_h // 2)
                        if seen != (0, 0, 0):
                            wrong.append(f"{describe(seen)} above or below the picture "
                                         f"in cell ({column}, {row})")
                continue
            for y in range(row * cell_h, (row + 1) * cell_h):
                line = shot.rows[y]
                for x in range(column * cell_w, (column + 1) * cell_w):
                    if line[x] != (0, 0, 0):
                        wrong.append(f"{describe(line[x])} outside the picture at screen "
                                     f"pixel ({x}, {y}), cell ({column}, {row})")
                        break
                else:
                    continue
                break
    return wrong

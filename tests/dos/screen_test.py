#!/usr/bin/env python3
"""The comparison of screenshots with frames (screen.py) and the hand-made
frame-run files (frame_run.py), without DOSBox: screens drawn here as the
player should draw them pass, and screens with one fault each do not."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import frame_run  # noqa: E402
import screen  # noqa: E402
from png_file import Picture  # noqa: E402


def frame_picture(width, height, pixels, palette):
    colours = screen.PALETTES[palette]
    rows = [[colours[pixels[y * width + x]] for x in range(width)] for y in range(height)]
    return Picture(width, height, rows)


def six_bits(colour):
    """A colour as a VGA DAC keeps it and DOSBox widens it again."""
    return tuple(((c >> 2) << 2) | (c >> 6) for c in colour)


def draw(frame, layout, shown, size, shift=(0, 0)):
    """A screenshot of SIZE with FRAME drawn as the player draws it in
    LAYOUT, each pixel's block in SHOWN(colour), moved by SHIFT pixels."""
    width, height = size
    rows = [[(0, 0, 0)] * width for _ in range(height)]
    cell_w = width // 80
    block_h = height // (layout.rows * layout.per_cell)
    x0, y0 = layout.offsets(frame.width, frame.height)
    for y in range(frame.height):
        for x in range(frame.width):
            colour = shown(frame.pixel(x, y))
            top = (y0 + y + shift[1]) * block_h
            left = (x0 + x + shift[0]) * cell_w
            for line in range(top, top + block_h):
                rows[line][left:left + cell_w] = [colour] * cell_w
    return Picture(width, height, rows)


class Comparison(unittest.TestCase):
    # layout, picture size, palette, screenshot size
    CASES = [
        ("cells", (80, 50), "format", (640, 400)),
        ("cells", (37, 21), "format", (640, 400)),
        ("vga_half", (64, 73), "format", (640, 400)),
        ("vga_half", (80, 100), "rgbi", (640, 400)),
        ("half", (61, 37), "rgbi", (640, 350)),
        ("half", (23, 8), "rgbi", (640, 400)),
    ]

    def frames(self):
        for layout, size, palette, shot in self.CASES:
            pixels = frame_run.scene(*size, 1, seed=3)[0]
            yield (screen.LAYOUTS[layout], frame_picture(*size, pixels, palette), palette, shot)

    def test_the_frame_drawn_in_place_passes(self):
        for layout, frame, palette, shot in self.frames():
            with self.subTest(layout=layout.name, size=(frame.width, frame.height)):
                self.assertIsNone(screen.compare(draw(frame, layout, six_bits, shot), frame,
                                                 layout, palette))

    def test_a_picture_one_cell_or_half_off_fails(self):
        for layout, frame, palette, shot in self.frames():
            for shift in ((1, 0), (0, 1), (0, -1)):
                if frame.height + shift[1] > layout.rows * layout.per_cell or (
                        layout.offsets(frame.width, frame.height)[1] + shift[1] < 0):
                    continue
                if frame.width == 80 and shift[0]:
                    continue
                with self.subTest(layout=layout.name, shift=shift):
                    moved = draw(frame, layout, six_bits, shot, shift)
                    self.assertIsNotNone(screen.compare(moved, frame, layout, palette))

    def test_the_other_palettes_colours_fail(self):
        """Format colours shown in RGBI (a DAC not loaded) and the reverse."""
        for layout, frame, palette, shot in self.frames():
            other = screen.PALETTES["rgbi" if palette == "format" else "format"]
            mine = screen.PALETTES[palette]
            swapped = draw(frame, layout, lambda c: other[mine.index(c)], shot)
            with self.subTest(layout=layout.name, palette=palette):
                self.assertIsNotNone(screen.compare(swapped, frame, layout, palette))

    def test_one_pixel_of_another_index_fails(self):
        for layout, frame, palette, shot in self.frames():
            picture = draw(frame, layout, six_bits, shot)
            x0, y0 = layout.offsets(frame.width, frame.height)
            cell_w = shot[0] // 80
            block_h = shot[1] // (layout.rows * layout.per_cell)
            x, y = frame.width - 1, frame.height - 1
            wrong = screen.PALETTES[palette][(screen.nearest(frame.pixel(x, y),
                                                             screen.PALETTES[palette]) + 1) % 16]
            picture.rows[(y0 + y) * block_h + block_h // 2][(x0 + x) * cell_w + cell_w // 2] = wrong
            with self.subTest(layout=layout.name):
                self.assertIn(f"pixel ({x}, {y})", screen.compare(picture, frame, layout, palette))

    def test_colour_outside_the_picture_fails(self):
        for layout, frame, palette, shot in self.frames():
            if frame.width == 80:
                continue
            picture = draw(frame, layout, six_bits, shot)
            picture.rows[shot[1] - 1][0] = (0, 0, 0x55)
            with self.subTest(layout=layout.name):
                self.assertIn("outside the picture", screen.compare(picture, frame, layout,
                                                                    palette))

    def test_a_screenshot_of_another_mode_fails(self):
        layout = screen.LAYOUTS["vga_half"]
        frame = frame_picture(10, 10, [1] * 100, "format")
        self.assertIn("not VGA 80x50 half blocks",
                      screen.compare(Picture(640, 350, [[(0, 0, 0)] * 640] * 350), frame, layout,
                                     "format"))


class NearestColour(unittest.TestCase):
    def test_ties_go_to_the_lower_index(self):
        # (64, 0, 0) is as far from black as from maroon; (85, 0, 0) as far
        # from black as from RGBI red.
        self.assertEqual(screen.nearest((64, 0, 0), screen.FORMAT), 0)
        self.assertEqual(screen.nearest((85, 0, 0), screen.RGBI), 0)
        self.assertEqual(screen.nearest((200, 0, 0), screen.FORMAT), 12)
        self.assertEqual(screen.nearest((200, 0, 0), screen.RGBI), 4)

    def test_each_palette_is_told_from_the_other(self):
        for index in range(16):
            for palette in ("format", "rgbi"):
                colour = six_bits(screen.PALETTES[palette][index])
                with self.subTest(index=index, palette=palette):
                    self.assertEqual(screen.shown_index(colour, palette), index)
        self.assertIsNone(screen.shown_index((0xAA, 0x55, 0), "format"))  # brown, not olive
        self.assertIsNone(screen.shown_index((192, 192, 192), "rgbi"))  # silver, not grey


class HandMadeFiles(unittest.TestCase):
    def test_records_take_the_widths_the_format_gives(self):
        self.assertEqual(frame_run.record([(3, 254)]), bytes([1, 3, 254]))
        self.assertEqual(frame_run.record([(3, 255)]), bytes([2, 3, 255, 0]))
        self.assertEqual(frame_run.record([(3, 65535)]), bytes([4, 3, 255, 255, 0, 0]))
        self.assertEqual(frame_run.runs_of([1, 1, 2, 1]), [(1, 2), (2, 1), (1, 1)])
        self.assertEqual(frame_run.encode(2, 1, [[5, 5]]), bytes([2, 0, 1, 0, 1, 5, 2]))


if __name__ == "__main__":
    unittest.main()

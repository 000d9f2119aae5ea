"""The tests of FRPLAY.COM in DOSBox, by name: CASES maps each name to a
function of the tools (run_case's Tools) that raises Mismatch when the
player does not do what it should."""

import re
import time

import frame_run
import screen
from dosbox_session import Session

PLAYER = "FRPLAY"
USAGE = "FRPLAY: usage: FRPLAY FILE [/FPS:n] [/LOOP] [/HW] [/FRAME:n] [/BENCH]"
TOO_LARGE = "FRPLAY: a picture of {}x{} is too large (at most 80x50, or 80x100 on VGA)"
BENCH_LINE = re.compile(r"FRAMES (\d+) TICKS (\d+)\r\n")


class Mismatch(Exception):
    """The player did not do what the case expects."""


def expect(what, got, wanted):
    if got != wanted:
        raise Mismatch(f"{what}: {got!r}, expected {wanted!r}")


def session_with(tools, machine, clips, cycles=20000):
    """A Session on MACHINE with the player and CLIPS ({name: bytes}) on C:."""
    session = Session(machine, cycles)
    session.copy("FRPLAY.COM", tools.frplay)
    for name, data in clips.items():
        session.put(name, data)
    return session


def expect_quiet_end(session, what, out="OUT.TXT", rc="RC.TXT"):
    """The player ended with errorlevel 0 and printed nothing."""
    expect(f"errorlevel after {what}", session.errorlevel(rc), "0")
    expect(f"standard output after {what}", session.read(out), "")


def any_frame(frames, layout, palette, shown_in=None):
    """A screenshot check passing when the screen shows one of FRAMES."""
    def check(shot):
        complaints = [screen.compare(shot, frame, layout, palette, shown_in) for frame in frames]
        if None in complaints:
            return None
        return "the screen shows none of the frames; against the first: " + complaints[0]
    return check


def frame_shown(frame, layout, palette, shown_in=None):
    return lambda shot: screen.compare(shot, frame, layout, palette, shown_in)


# /FRAME:n in each mode: the frame shown, compared pixel by pixel.

def scene_clip(width, height, count=3, seed=1, colours=16):
    return frame_run.encode(width, height,
                            frame_run.scene(width, height, count, seed, colours=colours))


def long_runs_clip(width, height):
    """Three frames of runs up to four rows long, which a picture narrower
    than the screen splits at its rows' ends: the second frame in counter
    width 2, the others in width 1."""
    frames = frame_run.scene(width, height, 3, seed=7, longest=4 * width)
    return frame_run.header(width, height) + b"".join(
        frame_run.record(frame_run.runs_of(frame), width=2 if number == 1 else 1)
        for number, frame in enumerate(frames))


def every_byte_clip(width, height):
    """Two frames whose runs of 3 pixels take every byte 0 to 255 in turn
    (over 15: drawn as the colour (byte, 0, 0); 64 and 85 lie half way
    between two palette colours), the second frame shifted by 100."""
    frames = []
    for shift in (0, 100):
        frames.append([(k // 3 + shift) % 256 for k in range(width * height)])
    return frame_run.encode(width, height, frames)


def show_frame(tools, machine, clip, command, frame_no, layout, palette):
    """Runs FRPLAY COMMAND (which holds /FRAME:n) on CLIP and compares the
    screen with frame FRAME_NO; Esc then ends the player quietly."""
    frames = tools.decode(clip, palette)
    with session_with(tools, machine, {"CLIP.FRN": clip}) as session:
        session.run(f"{PLAYER} {command}", output="OUT.TXT", errorlevel="RC.TXT")
        session.start()
        session.shoot_until(frame_shown(frames[frame_no - 1], screen.LAYOUTS[layout], palette,
                                        screen.on_screen(machine, palette)))
        session.key("Escape")
        session.wait()
        expect_quiet_end(session, command)


FRAME_CASES = {
    # name: machine, picture size, layout, palette, command line, frame shown
    "vga_cells_80x50": ("svga", (80, 50), "cells", "format", "CLIP.FRN /FRAME:2", 2),
    "vga_cells_37x21": ("svga", (37, 21), "cells", "format", "/frame:3 CLIP.FRN", 3),
    "vga_cells_5x3": ("svga", (5, 3), "cells", "format", "CLIP.FRN /Frame:1", 1),
    "vga_half_80x100": ("svga", (80, 100), "vga_half", "format", "CLIP.FRN /FRAME:2", 2),
    "vga_half_64x73": ("svga", (64, 73), "vga_half", "format", "CLIP.FRN /FRAME:3", 3),
    "vga_half_80x51": ("svga", (80, 51), "vga_half", "format", "CLIP.FRN /FRAME:1", 1),
    "vga_hw_cells_37x21": ("svga", (37, 21), "cells", "rgbi", "CLIP.FRN /HW /FRAME:2", 2),
    "vga_hw_half_64x73": ("svga", (64, 73), "vga_half", "rgbi", "/hw /FRAME:2 CLIP.FRN", 2),
    "ega_half_80x50": ("ega", (80, 50), "half", "rgbi", "CLIP.FRN /FRAME:2", 2),
    "ega_half_61x37": ("ega", (61, 37), "half", "rgbi", "CLIP.FRN /frame:3", 3),
    "cga_half_80x50": ("cga", (80, 50), "half", "rgbi", "CLIP.FRN /FRAME:3", 3),
    "cga_half_23x8": ("cga", (23, 8), "half", "rgbi", "/FRAME:2 CLIP.FRN", 2),
}

OVER_15_CASES = {
    "vga_over_15": ("svga", (40, 20), "cells", "format", "CLIP.FRN /FRAME:2", 2),
    "vga_hw_over_15": ("svga", (40, 20), "cells", "rgbi", "CLIP.FRN /HW /FRAME:1", 1),
    "vga_half_over_15": ("svga", (40, 60), "vga_half", "format", "CLIP.FRN /FRAME:1", 1),
    "cga_over_15": ("cga", (40, 20), "half", "rgbi", "CLIP.FRN /FRAME:2", 2),
}


def frame_case(machine, size, layout, palette, command, frame_no):
    return lambda tools: show_frame(tools, machine, scene_clip(*size), command, frame_no,
                                    layout, palette)


def over_15_case(machine, size, layout, palette, command, frame_no):
    return lambda tools: show_frame(tools, machine, every_byte_clip(*size), command, frame_no,
                                    layout, palette)


# The prompt after the player: the mode, colours, blink and font found.

def probe_cells(machine):
    """A screenshot check passing when the probe's cells (probe.asm) show
    the adapter's default colours, with bit 7 meaning blink, in 25 rows."""
    return lambda shot: _probe_complaint(shot, screen.on_screen(machine, "rgbi"))


def _probe_complaint(shot, palettes):
    cell_w, cell_h = shot.width // 80, shot.height // 25
    wrong = []
    for row, cells in ((0, range(16)), (1, range(8))):
        for i in cells:
            seen = shot.pixel(i * cell_w + cell_w // 2, row * cell_h + cell_h // 2)
            if not screen.shown_as(seen, palettes, i):
                wrong.append(f"colour {i} shows {screen.describe(seen)}")
    seen = shot.pixel(8 * cell_w + cell_w // 2, cell_h + cell_h // 2)
    if not screen.shown_as(seen, palettes, 7):
        wrong.append(f"attribute 0xF0 shows a background of {screen.describe(seen)}, "
                     "not light grey (blink is off)")
    return "; ".join(wrong) or None


def probe_block(shot):
    """The pixels of the probe's cells (rows 0 and 1, columns 0 to 10)."""
    cell_w, cell_h = shot.width // 80, shot.height // 25
    return [shot.rows[y][:11 * cell_w] for y in range(2 * cell_h)]


def text_in_default_colours(shot):
    """Every pixel below the probe's rows is black or light grey."""
    cell_h = shot.height // 25
    grey = 0
    for y in range(2 * cell_h, shot.height):
        for x, colour in enumerate(shot.rows[y]):
            index = screen.shown_index(colour, "rgbi")
            if index not in (0, 7):
                return f"{screen.describe(colour)} at ({x}, {y}) in the prompt's text"
            grey += index == 7
    return None if grey else "no text at the prompt"


def prompt_case(machine, size, layout, palette, command, quit_key):
    """The probe before and after the player, which is quit by QUIT_KEY once
    it shows a frame: the same mode, colours, blink and font."""
    def run(tools):
        clip = scene_clip(*size)
        frames = tools.decode(clip, palette)
        with session_with(tools, machine, {"CLIP.FRN": clip}) as session:
            session.put("PROBE.COM", tools.probe())
            session.add("CLS")
            session.run("PROBE", output="BEFORE.TXT")
            session.add("PAUSE")
            session.run(f"{PLAYER} {command}", output="OUT.TXT", errorlevel="RC.TXT")
            # No CLS here: DOSBox's CLS sets the mode again, which would
            # hide what the player left.
            session.run("PROBE", output="AFTER.TXT")
            session.add("ECHO HELLO FROM THE PROMPT")
            session.add("PAUSE")
            session.start()
            before = session.shoot_until(probe_cells(machine))
            session.key("space")
            session.shoot_until(any_frame(frames, screen.LAYOUTS[layout], palette,
                                          screen.on_screen(machine, palette)))
            session.key(quit_key)
            after = session.shoot_until(probe_cells(machine))
            session.key("space")
            session.wait()
            expect_quiet_end(session, f"{quit_key} in {command}")
            expect("the BIOS's mode after the player", session.read("AFTER.TXT"),
                   session.read("BEFORE.TXT"))
            rows = {"cga": ""}.get(machine, " ROWS 18")
            expect("the BIOS's mode", (session.read("BEFORE.TXT") or "")[:15 + len(rows)],
                   "MODE 03 COLS 50" + rows)
            expect("the screenshot's size after the player", (after.width, after.height),
                   (before.width, before.height))
            if probe_block(after) != probe_block(before):
                raise Mismatch("the probe's cells look otherwise after the player (the font "
                               "or the palette was not given back)")
            complaint = text_in_default_colours(after)
            if complaint:
                raise Mismatch(complaint)
    return run


def ctrl_break_case(machine, size, command, delivered):
    """Ctrl+Break, as the BIOS delivers it (breaker.asm: DELIVERED "K" the
    key 0000h, "I" int 1Bh), quits the player running COMMAND with
    errorlevel 0 and the mode it found."""
    def run(tools):
        with session_with(tools, machine, {"CLIP.FRN": scene_clip(*size)}) as session:
            session.put("PROBE.COM", tools.probe())
            session.put("BREAKER.COM", tools.breaker())
            session.run("PROBE", output="BEFORE.TXT")
            session.run(f"BREAKER {delivered}")
            session.run(f"{PLAYER} {command}", output="OUT.TXT", errorlevel="RC.TXT")
            session.run("PROBE", output="AFTER.TXT")
            session.start()
            session.wait(seconds=60)
            expect_quiet_end(session, f"Ctrl+Break in {command}")
            expect("the BIOS's mode after the player", session.read("AFTER.TXT"),
                   session.read("BEFORE.TXT"))
    return run


PROMPT_CASES = {
    # name: machine, picture size, layout, palette, command line, key
    "prompt_vga_after_esc": ("svga", (64, 73), "vga_half", "format", "CLIP.FRN /FRAME:1",
                             "Escape"),
    "prompt_vga_cells_after_esc": ("svga", (80, 50), "cells", "format", "CLIP.FRN /FRAME:2",
                                   "Escape"),
    "prompt_ega_after_esc": ("ega", (80, 50), "half", "rgbi", "CLIP.FRN /FRAME:1", "Escape"),
    "prompt_cga_after_esc": ("cga", (80, 50), "half", "rgbi", "CLIP.FRN /FRAME:1", "Escape"),
    "quit_playing_by_esc": ("svga", (80, 100), "vga_half", "format", "CLIP.FRN /LOOP /FPS:5",
                            "Escape"),
    "quit_playing_by_q": ("svga", (80, 50), "cells", "format", "CLIP.FRN /LOOP /FPS:5", "q"),
    "quit_playing_by_shift_q": ("svga", (64, 73), "vga_half", "format",
                                "CLIP.FRN /LOOP /FPS:5", "shift+q"),
    "quit_playing_by_ctrl_c": ("svga", (37, 21), "cells", "format", "CLIP.FRN /LOOP /FPS:5",
                               "ctrl+c"),
    "quit_frame_by_ctrl_c": ("cga", (80, 50), "half", "rgbi", "CLIP.FRN /FRAME:2", "ctrl+c"),
}


# Keys while playing: space pauses and resumes, Right and Left step.

def which_frame(frames, layout, palette):
    def find(shot):
        for number, frame in enumerate(frames):
            if screen.compare(shot, frame, layout, palette) is None:
                return number
        return None
    return find


def keys_case(tools):
    clip = frame_run.encode(80, 50, frame_run.solid_frames(80, 50, 40))
    frames = tools.decode(clip, "format")
    layout = screen.LAYOUTS["cells"]
    find = which_frame(frames, layout, "format")

    def showing(number):
        return frame_shown(frames[number], layout, "format")

    with session_with(tools, "svga", {"CLIP.FRN": clip}) as session:
        session.run(f"{PLAYER} CLIP.FRN /FPS:2 /LOOP", output="OUT.TXT", errorlevel="RC.TXT")
        session.start()
        session.shoot_until(any_frame(frames, layout, "format"))
        session.key("space")
        time.sleep(0.5)
        paused = find(session.screenshot())
        if paused is None:
            raise Mismatch("after space the screen shows no frame")
        time.sleep(1.5)  # three frames' time at 2 a second
        expect("the frame shown 1.5 s after space paused", find(session.screenshot()), paused)
        following = (paused + 1) % len(frames)
        session.key("Right")
        session.shoot_until(showing(following), seconds=5)
        session.key("Right")
        session.shoot_until(showing((following + 1) % len(frames)), seconds=5)
        session.key("Left")
        session.shoot_until(showing(following), seconds=5)
        time.sleep(1.5)
        expect("the frame shown 1.5 s after stepping while paused",
               find(session.screenshot()), following)
        session.key("space")
        session.shoot_until(lambda shot: None if find(shot) not in (following, None)
                            else "space did not resume playing", seconds=5)
        session.key("Escape")
        session.wait()
        expect_quiet_end(session, "space, Right, Left, space and Esc")


def loop_case(tools):
    """Three frames at 10 a second with /LOOP: still playing long after
    their end, until Esc."""
    clip = frame_run.encode(80, 50, frame_run.solid_frames(80, 50, 3))
    frames = tools.decode(clip, "format")
    layout = screen.LAYOUTS["cells"]
    find = which_frame(frames, layout, "format")
    with session_with(tools, "svga", {"CLIP.FRN": clip}) as session:
        session.run(f"{PLAYER} CLIP.FRN /FPS:10 /LOOP", output="OUT.TXT", errorlevel="RC.TXT")
        session.start()
        session.shoot_until(any_frame(frames, layout, "format"))
        seen = set()
        for _ in range(12):
            time.sleep(0.35)
            seen.add(find(session.screenshot()))
        # A screenshot may catch a frame half drawn (None).
        if len(seen - {None}) < 2:
            raise Mismatch(f"frames seen over 4 s of /LOOP (None: none whole): "
                           f"{sorted(seen, key=str)}")
        session.key("Escape")
        session.wait()
        expect_quiet_end(session, "/LOOP and Esc")


def huge_record_case(tools):
    """A first frame whose record is past 64 KB (runs of length 0 between
    its runs: 80 x 50 pixels in 14,000 runs of 5 bytes, 70 KB), then a frame of
    an ordinary record: both shown by /FRAME:n, both counted by /BENCH.
    framerun's reader refuses runs of length 0, which the player takes: the
    frames are compared with the same pixels in ordinary records."""
    first, second = frame_run.scene(80, 50, 2, seed=11)
    runs = []
    for index, length in frame_run.runs_of(first):
        # Runs of length 0 before each run: the frame ends with its last
        # pixel, so one after it would start the next frame.
        runs += [((index + 1) % 16, 0), ((index + 5) % 16, 0), ((index + 9) % 16, 0),
                 (index, length)]
    runs = [(3, 0)] * max(0, 14000 - len(runs)) + runs
    clip = (frame_run.header(80, 50) + frame_run.record(runs, width=4)
            + frame_run.record(frame_run.runs_of(second)))
    frames = tools.decode(frame_run.encode(80, 50, [first, second]), "format")
    layout = screen.LAYOUTS["cells"]
    with session_with(tools, "svga", {"HUGE.FRN": clip}, cycles=50000) as session:
        for number in (1, 2):
            session.run(f"{PLAYER} HUGE.FRN /FRAME:{number}", output=f"OUT{number}.TXT",
                        errorlevel=f"RC{number}.TXT")
        session.run(f"{PLAYER} HUGE.FRN /BENCH", output="BENCH.TXT", errorlevel="RC.TXT")
        session.start()
        for number in (1, 2):
            session.shoot_until(frame_shown(frames[number - 1], layout, "format"))
            session.key("Escape")
        session.wait()
        for number in (1, 2):
            expect_quiet_end(session, f"/FRAME:{number}", out=f"OUT{number}.TXT",
                             rc=f"RC{number}.TXT")
        expect("errorlevel of /BENCH", session.errorlevel("RC.TXT"), "0")
        found = BENCH_LINE.fullmatch(session.read("BENCH.TXT") or "")
        expect(f"/BENCH of a file of {len(clip)} bytes", found and int(found[1]), 2)


# Errorlevels and messages, many runs in one session.

def run_all(tools, machine, clips, runs):
    """Runs each of RUNS (command line, errorlevel, standard output) in one
    session; every difference is named."""
    with session_with(tools, machine, clips) as session:
        for number, (command, _, _) in enumerate(runs):
            session.run(f"{PLAYER} {command}".rstrip(), output=f"OUT{number}.TXT",
                        errorlevel=f"RC{number}.TXT")
        session.start()
        session.wait(seconds=60)
        wrong = []
        for number, (command, rc, out) in enumerate(runs):
            got = (session.read(f"RC{number}.TXT") or "").strip(), session.read(f"OUT{number}.TXT")
            if isinstance(out, re.Pattern):
                matches = got[1] is not None and out.fullmatch(got[1])
                out_ok = bool(matches)
            else:
                out_ok = got[1] == out
            if got[0] != str(rc) or not out_ok:
                wrong.append(f"FRPLAY {command}: errorlevel {got[0]} and {got[1]!r}, "
                             f"expected {rc} and {out if isinstance(out, str) else out.pattern!r}")
        if wrong:
            raise Mismatch("\n  ".join([f"{len(wrong)} of {len(runs)} runs differ:"] + wrong))


def line(text):
    return text + "\r\n"


def damaged_files(width=20, height=10):
    """Files damaged at a known frame: {name: (bytes, message)}."""
    good = [frame_run.record(frame_run.runs_of(frame))
            for frame in frame_run.scene(width, height, 2, seed=5)]
    head = frame_run.header(width, height)
    pixels = width * height
    frame = "FRPLAY: frame {} is damaged"
    return {
        "EMPTY.FRN": (b"", "FRPLAY: not a frame-run file"),
        "SHORT.FRN": (head[:3], "FRPLAY: not a frame-run file"),
        "WIDTH3.FRN": (head + good[0] + good[1] + bytes([3, 1, 200, 0, 0]), frame.format(3)),
        "WIDTH0.FRN": (head + good[0] + bytes([0, 1, 200]), frame.format(2)),
        "PAST.FRN": (head + good[0] + frame_run.record([(1, pixels - 50), (2, 51)]) + good[1],
                     frame.format(2)),
        "PASTWIDE.FRN": (head + frame_run.record([(1, 60000)], width=2), frame.format(1)),
        "MIDREC.FRN": (head + good[0] + good[1][:-1], frame.format(2)),
        "MIDCOUNT.FRN": (head + good[0] + bytes([2, 5, 100]), frame.format(2)),
        "SHORTRUN.FRN": (head + good[0] + frame_run.record([(1, 100)]), frame.format(2)),
        "NORUNS.FRN": (head + good[0] + good[1] + bytes([1]), frame.format(3)),
    }


def errors_damaged(tools):
    files = damaged_files()
    zero_runs = (frame_run.header(20, 10) + frame_run.record([(1, 0), (2, 200)])
                 + frame_run.record([(3, 100), (4, 0), (5, 100)]))
    # A picture 80 wide is drawn straight to the screen, a narrower one row
    # by row: the damage is found in both, the message written in both.
    full_width = damaged_files(80, 3)
    files.update({("W" + name.split(".")[0])[:8] + ".FRN": full_width[name] for name in (
        "PAST.FRN", "PASTWIDE.FRN", "MIDREC.FRN", "SHORTRUN.FRN", "WIDTH3.FRN")})
    clips = {name: data for name, (data, _) in files.items()}
    clips["ZERO.FRN"] = zero_runs
    runs = [(name, 1, line(message)) for name, (_, message) in files.items()]
    runs += [("NOFILE.FRN", 2, line("FRPLAY: cannot open NOFILE.FRN")),
             ("NODIR\\CLIP.FRN /FRAME:1", 2, line("FRPLAY: cannot open NODIR\\CLIP.FRN")),
             ("ZERO.FRN /BENCH", 0, re.compile(r"FRAMES 2 TICKS \d+\r\n"))]
    run_all(tools, "svga", clips, runs)


def damaged_shows_frames_before(tools):
    """A damaged frame 3: /FRAME:2 shows frame 2; played, frame 3 is named."""
    data, message = damaged_files()["WIDTH3.FRN"]
    frames = tools.decode(data, "format")
    if len(frames) != 2:
        raise Mismatch(f"framerun decode gave {len(frames)} frames of the damaged file, not 2")
    with session_with(tools, "svga", {"CLIP.FRN": data}) as session:
        session.run(f"{PLAYER} CLIP.FRN /FRAME:2", output="OUT.TXT", errorlevel="RC.TXT")
        session.run(f"{PLAYER} CLIP.FRN", output="OUT2.TXT", errorlevel="RC2.TXT")
        session.start()
        session.shoot_until(frame_shown(frames[1], screen.LAYOUTS["cells"], "format"))
        session.key("Escape")
        session.wait()
        expect_quiet_end(session, "/FRAME:2 of a file damaged at frame 3")
        expect("errorlevel of the file damaged at frame 3", session.errorlevel("RC2.TXT"), "1")
        expect("message of the file damaged at frame 3", session.read("OUT2.TXT"), line(message))


def too_large(machine, sizes):
    def run(tools):
        clips, runs = {}, []
        for number, (width, height) in enumerate(sizes):
            name = f"BIG{number}.FRN"
            clips[name] = frame_run.encode(width, height, [[1] * (width * height)])
            runs.append((name, 3, line(TOO_LARGE.format(width, height))))
        run_all(tools, machine, clips, runs)
    return run


def errors_command_line(tools):
    clip = scene_clip(20, 10, count=4)
    runs = [(command, 4, line(USAGE)) for command in (
        "", "/BENCH", "CLIP.FRN /FOO", "CLIP.FRN /FPS:0", "CLIP.FRN /FPS:1001",
        "CLIP.FRN /FPS:", "CLIP.FRN /FPS:12X", "CLIP.FRN /FPS:99999", "CLIP.FRN CLIP.FRN",
        "CLIP.FRN /FRAME:", "CLIP.FRN /FRAME:X", "CLIP.FRN /LOOPS")]
    bench = re.compile(r"FRAMES 4 TICKS \d+\r\n")
    runs += [("CLIP.FRN /FPS:1 /BENCH", 0, bench), ("/fps:1000 /bench CLIP.FRN", 0, bench),
             ("/Bench /Hw CLIP.FRN", 0, bench), ("CLIP.FRN", 0, ""),
             ("CLIP.FRN /FPS:1000", 0, ""), ("clip.frn /fps:50 /hw", 0, "")]
    run_all(tools, "svga", {"CLIP.FRN": clip}, runs)


# Long files: played whole, their frames counted.

def long_file_case(width, height, count, counter_width, last_shown):
    def run(tools):
        frames = frame_run.scene(width, height, count, seed=9, longest=2)
        clip = frame_run.header(width, height) + b"".join(
            frame_run.record(frame_run.runs_of(frame), width=counter_width) for frame in frames)
        path = tools.scratch + "/long.frn"
        with open(path, "wb") as out:
            out.write(clip)
        expected = tools.frame_count(path)
        expect("frames framerun info counts", expected, count)
        with session_with(tools, "svga", {"LONG.FRN": clip}, cycles=100000) as session:
            session.run(f"{PLAYER} LONG.FRN /BENCH", output="BENCH.TXT", errorlevel="RC.TXT")
            if last_shown:
                session.run(f"{PLAYER} LONG.FRN /FRAME:{count}", output="OUT.TXT",
                            errorlevel="RC2.TXT")
            session.start()
            if last_shown:
                last = tools.decode(clip, "format")[-1]
                layout = "cells" if height <= 50 else "vga_half"
                session.shoot_until(frame_shown(last, screen.LAYOUTS[layout], "format"),
                                    seconds=40)
                session.key("Escape")
            session.wait(seconds=60)
            if last_shown:
                expect_quiet_end(session, f"/FRAME:{count}", rc="RC2.TXT")
            expect("errorlevel of /BENCH", session.errorlevel("RC.TXT"), "0")
            out = session.read("BENCH.TXT") or ""
            found = BENCH_LINE.fullmatch(out)
            if not found:
                raise Mismatch(f"/BENCH printed {out!r}, not one line FRAMES n TICKS t")
            expect(f"frames /BENCH counted in a file of {len(clip)} bytes", int(found[1]),
                   expected)
    return run


CASES = {}
CASES.update({name: frame_case(*case) for name, case in FRAME_CASES.items()})
CASES.update({name: over_15_case(*case) for name, case in OVER_15_CASES.items()})
CASES.update({name: prompt_case(*case) for name, case in PROMPT_CASES.items()})
CASES.update({f"vga_cells_long_runs_{width}x{height}_frame{n}": (
    lambda tools, width=width, height=height, n=n: show_frame(
        tools, "svga", long_runs_clip(width, height), f"CLIP.FRN /FRAME:{n}", n, "cells",
        "format")) for width, height, n in ((37, 21, 2), (37, 21, 3), (80, 30, 2))})
CASES.update({f"quit_{what}_by_ctrl_break_{delivered.lower()}": ctrl_break_case(
    machine, size, command, delivered) for what, machine, size, command in (
        ("playing", "svga", (37, 21), "CLIP.FRN /LOOP /FPS:5"),
        ("frame", "cga", (80, 50), "CLIP.FRN /FRAME:2")) for delivered in ("K", "I")})
CASES["keys_pause_and_step"] = keys_case
CASES["loop_plays_on"] = loop_case
CASES["record_past_64k"] = huge_record_case
CASES["errors_damaged"] = errors_damaged
CASES["damaged_shows_frames_before"] = damaged_shows_frames_before
CASES["errors_too_large_vga"] = too_large("svga", [(81, 50), (80, 101), (81, 1), (1000, 1000)])
CASES["errors_too_large_ega"] = too_large("ega", [(80, 51), (81, 50), (10, 100)])
CASES["errors_too_large_cga"] = too_large("cga", [(80, 51), (81, 2)])
CASES["errors_command_line"] = errors_command_line
# 20 frames of about 4 KB (runs of 1 or 2 pixels): 80 KB.
CASES["bench_past_64k"] = long_file_case(80, 50, 20, 1, last_shown=False)
# 30 frames of 80 x 100 in records of 5-byte runs (about 35 KB each): past
# 1 MB, and each record longer than a buffer a .COM program can hold whole
# next to its code is likely to be; the last frame shown.
CASES["bench_past_1m"] = long_file_case(80, 100, 30, 4, last_shown=True)

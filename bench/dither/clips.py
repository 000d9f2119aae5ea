"""The bench's clips: real ones found in installed Debian packages, and ones
made with ffmpeg's lavfi sources and framerun-make-frames; each scaled once
with the area filter to every size and written as numbered 24-bit BMPs
(10000.bmp, ...), the frames every tool is given. Also two flat patches."""

import glob
import os
import shutil
import subprocess

import numpy as np

from palette_io import write_frames

FIRST = 10000


class Clip:
    def __init__(self, name, about, inputs, owner=None, maker=None):
        self.name = name
        self.about = about
        self.inputs = inputs  # ffmpeg input arguments
        self.owner = owner  # the Debian package of a real clip
        self.maker = maker  # made into a folder first: (command, ffmpeg input arguments)


def _owner(path):
    run = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
    return run.stdout.split(":")[0] if run.returncode == 0 else "?"


# Real clips the bench looks for: (name, about, glob, loop it to the length).
_REAL = [
    ("cockatoo", "live action: a cockatoo, hand-held camera, 1280 x 720",
     "/usr/lib/python3/dist-packages/imageio/resources/images/cockatoo.mp4", False),
    ("cradle", "rendered animation, greys: a Newton's cradle, 200 x 150 GIF of 36 frames, looped",
     "/usr/lib/python3/dist-packages/imageio/resources/images/newtonscradle.gif", True),
]


def find_clips(work, make_frames):
    """The clips, and a note for each real one looked for but not found."""
    clips, notes = [], []
    for name, about, pattern, loop in _REAL:
        found = sorted(glob.glob(pattern))
        if not found:
            notes.append(f"{name} ({pattern}) not found: apt-get install python3-imageio")
            continue
        inputs = (["-stream_loop", "-1"] if loop else []) + ["-i", found[0]]
        clips.append(Clip(name, about, inputs, owner=_owner(found[0])))
    clips.append(Clip(
        "mandelbrot", "zooming mandelbrot (lavfi mandelbrot, 640 x 400, 50 x zoom)",
        ["-f", "lavfi", "-i", "mandelbrot=size=640x400:rate=25:end_pts=100:end_scale=0.02:maxiter=512"]))
    clips.append(Clip(
        "gradients", "a moving, turning gradient box over a still radial gradient (lavfi gradients, 640 x 400)",
        ["-f", "lavfi", "-i",
         # Colours and ends given: left to itself the source picks them at random.
         "gradients=s=640x400:r=25:type=radial:n=4:c0=0x1e3c78:c1=0x6fa8dc:c2=0xf0e6c8:c3=0x2e8b57"
         ":x0=160:y0=120:x1=600:y1=380:seed=7,trim=end_frame=1,loop=loop=-1:size=1[still];"
         "gradients=s=320x200:r=25:speed=0.02:n=3:c0=0xff8c00:c1=0xffe4e1:c2=0x8a2be2"
         ":x0=0:y0=0:x1=320:y1=200:seed=1[moving];"
         "[still][moving]overlay=x='40+t*60':y='60+t*20':shortest=1[out0]"]))
    clips.append(Clip(
        "testsrc2", "lavfi testsrc2, 640 x 400: flat colour bars, a moving gradient, counters",
        ["-f", "lavfi", "-i", "testsrc2=s=640x400:r=25"]))
    if os.path.exists(make_frames):
        clips.append(Clip(
            "text", "terminal-like: scrolling anti-aliased text in several colours on a dark ground "
            "(framerun-make-frames --scene text, 640 x 400)",
            None, maker=(make_frames, "--scene", "text", "--size", "640x400")))
    else:
        notes.append(f"text clip left out: {make_frames} not built")
    return clips, notes


def _ffmpeg_input(clip, work, frames):
    """Input arguments for the clip's source: a real clip's file; a made one
    rendered once, losslessly, so that every size is scaled from the same
    frames."""
    if clip.maker is None and clip.owner is not None:
        return clip.inputs
    if clip.maker is None:
        made = os.path.join(work, "made", f"{clip.name}-{frames}.mkv")
        if not os.path.exists(made):
            os.makedirs(os.path.dirname(made), exist_ok=True)
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *clip.inputs, "-frames:v", str(frames),
                            "-c:v", "ffv1", "-pix_fmt", "bgr0", made + ".part.mkv"], check=True)
            os.rename(made + ".part.mkv", made)
        return ["-i", made]
    folder = os.path.join(work, "made", f"{clip.name}-{frames}")
    if not os.path.exists(os.path.join(folder, f"{frames}.bmp")):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        subprocess.run([*clip.maker, folder, "1", str(frames)], check=True, stdout=subprocess.DEVNULL)
    return ["-framerate", "25", "-start_number", "1", "-i", os.path.join(folder, "%d.bmp")]


def scaled_frames(clip, work, size, frames):
    """The folder of the clip's first FRAMES frames scaled to size (w, h)
    with the area filter, as 24-bit BMPs FIRST.bmp, ...; made once."""
    w, h = size
    folder = os.path.join(work, "frames", f"{clip.name}-{w}x{h}-{frames}")
    stamp = os.path.join(folder, ".made")
    if os.path.exists(stamp):
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    inputs = _ffmpeg_input(clip, work, frames)
    subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-y", *inputs, "-frames:v", str(frames),
         "-vf", f"scale={w}:{h}:flags=area,format=bgr24", "-start_number", str(FIRST),
         os.path.join(folder, "%d.bmp")],
        check=True)
    made = len(glob.glob(os.path.join(folder, "*.bmp")))
    if made != frames:
        raise RuntimeError(f"{clip.name}: {made} frames made, not {frames}")
    open(stamp, "w").close()
    return folder


# Flat patches: (name, colour).
PATCHES = [("pink", (255, 128, 255)), ("lavender", (150, 150, 240))]
PATCH_FRAMES = 3


def patch_frames(name, colour, work, size):
    w, h = size
    folder = os.path.join(work, "frames", f"patch-{name}-{w}x{h}")
    if not os.path.exists(os.path.join(folder, ".made")):
        frames = np.empty((PATCH_FRAMES, h, w, 3), dtype=np.uint8)
        frames[...] = colour
        write_frames(folder, frames, FIRST)
        open(os.path.join(folder, ".made"), "w").close()
    return folder

"""The dithering benchmark: framerun's --dither none|ordered|diffusion against
ffmpeg paletteuse, ImageMagick -remap and Pillow quantize on the same 24-bit
frames; quality (CIEDE2000 after a blur in linear light), flicker, bytes and
time a frame; the goals for the dithering marked met or not. Run by
bench/dither/run, which says what it needs."""

import argparse
import datetime
import multiprocessing
import os
import platform
import shutil
import subprocess
import sys
import time

import numpy as np

import clips as clipset
import metrics
import report
from palette_io import nearest_indexes, read_frames, read_frn, write_frames, PALETTE
from peers import FIRST, Tools, variants

SIZES = [(80, 50), (320, 200)]
SIGMAS = [1, 2]


def slug(name):
    return name.replace(" ", "-")


def timed(argv):
    """Wall time of the whole process on CPU 0; raises on failure."""
    t0 = time.perf_counter()
    run = subprocess.run(["taskset", "-c", "0", *argv], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    t1 = time.perf_counter()
    if run.returncode != 0:
        raise RuntimeError(f"exit status {run.returncode}: {run.stderr.decode(errors='replace').strip()[:300]}")
    return t1 - t0


def reencode(tools, indexes, folder, out):
    """indexes as 24-bit BMPs of the exact palette colours, converted by
    framerun with --dither none into out; checks that they map to themselves."""
    shutil.rmtree(folder, ignore_errors=True)
    write_frames(folder, PALETTE[indexes], FIRST)
    subprocess.run([tools.framerun, "convert", "-q", "-C", folder, "--dither", "none", str(FIRST),
                    str(FIRST + len(indexes) - 1), out], check=True)
    back = read_frn(out)
    if back.shape != indexes.shape or not np.array_equal(back, indexes):
        raise RuntimeError("exact palette colours did not convert to their own indexes")


# A tool whose run takes longer than this is timed once: the machine's
# noise weighs little on it.
ONCE_ABOVE = 1.0
# Frames a per-picture tool is timed over.
PER_PICTURE_TIMED = 20


class SetRun:
    """One clip at one size: its frames, and per variant the best time a
    frame, the result file, the frame-run file its bytes are counted from
    (with those bytes and gzip's), or a failure."""

    def __init__(self, name, clip, size, folder, frames):
        self.name, self.clip, self.size, self.folder, self.frames = name, clip, size, folder, frames
        self.per_frame = {}
        self.frn = {}
        self.sizes = {}
        self.failed = {}
        self.checks = []


def made_in_parts(v, tools, s, out, jobs):
    """A per-picture tool's result over all frames, made in parts side by
    side (untimed) and joined in frame order."""
    from concurrent.futures import ThreadPoolExecutor

    step = -(-s.frames // max(1, jobs))
    parts = [(start, min(step, s.frames - start)) for start in range(0, s.frames, step)]

    def one(part):
        start, count = part
        path = f"{out}.{start}"
        subprocess.run(v.command(tools, s.folder, count, path, start), check=True, capture_output=True)
        return path

    with ThreadPoolExecutor(len(parts)) as pool:
        paths = list(pool.map(one, parts))
    with open(out, "wb") as f:
        for p in paths:
            f.write(open(p, "rb").read())
            os.remove(p)


def time_set(s, tools, all_variants, outs, runs):
    """Every variant timed on CPU 0, in rounds each in a turned order (the
    machine's load weighs on every tool alike); best kept."""
    timed_once = set()
    for r in range(runs):
        order = all_variants[r % len(all_variants):] + all_variants[: r % len(all_variants)]
        for v in order:
            if v.name in s.failed or v.name in timed_once:
                continue
            try:
                n = min(s.frames, PER_PICTURE_TIMED) if v.per_picture else s.frames
                out = outs[v.name] + (".timed" if v.per_picture else "")
                if os.path.exists(out):
                    os.remove(out)
                t = timed(v.command(tools, s.folder, n, out))
                if t > ONCE_ABOVE:
                    timed_once.add(v.name)
                s.per_frame[v.name] = min(t / n, s.per_frame.get(v.name, 1e9))
            except Exception as e:  # a peer that fails is reported, not fatal
                s.failed[v.name] = str(e)


def run_set(s, tools, all_variants, work, runs, jobs):
    out_dir = os.path.join(work, "out", s.name)
    os.makedirs(out_dir, exist_ok=True)
    outs = {v.name: os.path.join(out_dir, slug(v.name) + ".out") for v in all_variants}
    time_set(s, tools, all_variants, outs, runs)
    for v in all_variants:
        if v.name in s.failed:
            continue
        try:
            if v.per_picture:
                made_in_parts(v, tools, s, outs[v.name], jobs)
            indexes = v.reader(outs[v.name], s.frames, s.size)
            np.save(os.path.join(out_dir, slug(v.name) + ".npy"), indexes)
            frn = os.path.join(out_dir, slug(v.name) + ".frn")
            reencode(tools, indexes, os.path.join(work, "reencode"), frn)
            if v.group == "framerun" and open(frn, "rb").read() != open(outs[v.name], "rb").read():
                raise RuntimeError("its indexes re-encoded with --dither none differ from its own file")
            s.frn[v.name] = outs[v.name] if v.group == "framerun" else frn
            s.sizes[v.name] = metrics.sizes(s.frn[v.name], s.frames)
        except Exception as e:
            s.failed[v.name] = str(e)
    check_none(s, tools, out_dir, outs)


def check_none(s, tools, out_dir, outs):
    """--dither none against convert without --dither (byte for byte) and
    against the nearest-colour rule worked out here."""
    plain = os.path.join(out_dir, "framerun-default.frn")
    subprocess.run([tools.framerun, "convert", "-q", "-C", s.folder, str(FIRST), str(FIRST + s.frames - 1),
                    plain], check=True)
    none = outs["framerun none"]
    same_bytes = os.path.exists(none) and open(plain, "rb").read() == open(none, "rb").read()
    source = read_frames(s.folder, s.frames)
    same_rule = os.path.exists(none) and np.array_equal(read_frn(none), nearest_indexes(source))
    s.checks.append(("none", same_bytes, same_rule))


def measure_set(job):
    """Metrics of every variant of one set (run in a worker)."""
    name, folder, frames, work, names = job
    source = read_frames(folder, frames)
    static = metrics.static_mask(source)
    labs = {sigma: metrics.blurred_lab(source, sigma) for sigma in SIGMAS}
    found = {}
    for v in names:
        path = os.path.join(work, "out", name, slug(v) + ".npy")
        indexes = np.load(path)
        row = {f"dE{sigma}": metrics.mean_de(labs[sigma], indexes, sigma) for sigma in SIGMAS}
        row["flicker"] = metrics.flicker(static, indexes)
        found[v] = row
    return name, found, float(static.mean())


def run_patches(tools, all_variants, work):
    """The flat patches: the set of indexes each variant gives, per size."""
    found = {}
    for pname, colour in clipset.PATCHES:
        for size in SIZES:
            folder = clipset.patch_frames(pname, colour, work, size)
            out_dir = os.path.join(work, "out", f"patch-{pname}-{size[0]}x{size[1]}")
            os.makedirs(out_dir, exist_ok=True)
            for v in all_variants:
                out = os.path.join(out_dir, slug(v.name) + ".out")
                try:
                    if os.path.exists(out):
                        os.remove(out)
                    timed(v.command(tools, folder, clipset.PATCH_FRAMES, out))
                    indexes = v.reader(out, clipset.PATCH_FRAMES, size)
                    found[(pname, size, v.name)] = indexes
                except Exception as e:
                    found[(pname, size, v.name)] = str(e)
    return found


def machine_note():
    model = "?"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    load = os.getloadavg()[0]
    return f"{os.cpu_count()} CPUs ({model}), load average {load:.1f} at the start, {platform.platform()}"


def versions(tools):
    def first_line(argv):
        try:
            return subprocess.run(argv, capture_output=True, text=True).stdout.splitlines()[0]
        except Exception:
            return "?"

    import PIL

    rev = first_line(["git", "-C", os.path.dirname(tools.here), "rev-parse", "--short", "HEAD"])
    found = [f"framerun {rev}", first_line(["ffmpeg", "-version"]).split(" Copyright")[0]]
    if tools.magick:
        found.append(first_line([tools.magick, "-version"]).replace("Version: ", "").split(" https")[0])
    found.append(f"Pillow {PIL.__version__}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quick", action="store_true", help="20 frames, one timed run: a smoke run")
    parser.add_argument("--frames", type=int, help="frames a clip (default 100, 20 with --quick)")
    parser.add_argument("--runs", type=int, help="timed runs a tool, best kept (default 3, 1 with --quick)")
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1),
                        help="worker processes for the metrics (after all timing)")
    parser.add_argument("--only", help="comma-separated clip names")
    parser.add_argument("--work", default=os.environ.get("DITHER_BENCH_DIR", "/tmp/framerun-dither-bench"))
    parser.add_argument("--framerun", required=True)
    parser.add_argument("--make-frames", required=True)
    parser.add_argument("--magick")
    parser.add_argument("--command", default="bench/dither/run", help="the command line, for the report")
    args = parser.parse_args()
    frames = args.frames or (20 if args.quick else 100)
    runs = args.runs or (1 if args.quick else 3)
    work = args.work
    os.makedirs(work, exist_ok=True)
    started = time.time()

    worst = metrics.check_against_skimage()
    tools = Tools(os.path.abspath(args.framerun), sys.executable, args.magick, work)
    all_variants = variants(tools)
    clips, notes = clipset.find_clips(work, os.path.abspath(args.make_frames))
    if args.only:
        wanted = args.only.split(",")
        clips = [c for c in clips if c.name in wanted]
    if not tools.magick:
        notes.append("ImageMagick left out: /usr/bin/convert not found (apt-get install imagemagick)")
    print(f"dithering bench: {len(clips)} clips x {len(SIZES)} sizes, {frames} frames, best of {runs}, "
          f"{len(all_variants)} tools and modes; work dir {work}", flush=True)
    for n in notes:
        print("  note:", n)

    sets = []
    for clip in clips:
        for size in SIZES:
            folder = clipset.scaled_frames(clip, work, size, frames)
            sets.append(SetRun(f"{clip.name}-{size[0]}x{size[1]}", clip, size, folder, frames))
    print(f"  frames ready ({time.time() - started:.0f} s)", flush=True)
    for s in sets:
        run_set(s, tools, all_variants, work, runs, args.jobs)
        print(f"  {s.name}: timed ({time.time() - started:.0f} s)", flush=True)
    patches = run_patches(tools, all_variants, work)

    jobs = [(s.name, s.folder, s.frames, work, [v.name for v in all_variants if v.name not in s.failed])
            for s in sets]
    with multiprocessing.Pool(max(1, args.jobs)) as pool:
        measured = {name: (rows, share) for name, rows, share in pool.imap_unordered(measure_set, jobs)}
    print(f"  measured ({time.time() - started:.0f} s)", flush=True)

    context = {
        "date": datetime.date.today().isoformat(),
        "command": args.command,
        "machine": machine_note(),
        "versions": versions(tools),
        "frames": frames,
        "runs": runs,
        "notes": notes,
        "clips": clips,
        "ciede_check": worst,
        "once_above": ONCE_ABOVE,
        "per_picture_timed": PER_PICTURE_TIMED,
        "seconds": time.time() - started,
        "work": work,
    }
    text = report.write(context, sets, measured, patches, all_variants, SIZES, work)
    print()
    print(text)


if __name__ == "__main__":
    main()

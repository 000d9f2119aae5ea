"""The bench's report: tables in markdown, the goals marked met or not, and
a side-by-side picture per clip."""

import os

import numpy as np

import metrics
from palette_io import NAMES, PALETTE, read_frames
from peers import PICTURED


def slug(name):
    return name.replace(" ", "-")


def _fmt(value, layout):
    return "–" if value is None else format(value, layout)


def aggregate(sets, measured, all_variants, size):
    """Per variant, the mean over the clips at one size of each measure."""
    found = {}
    for v in all_variants:
        rows = []
        for s in sets:
            if s.size != size or v.name in s.failed or v.name not in measured[s.name][0]:
                continue
            row = dict(measured[s.name][0][v.name])
            row["bytes"], row["gzip"] = s.sizes[v.name]
            row["ms"] = s.per_frame[v.name] * 1000
            rows.append(row)
        if not rows:
            continue
        mean = {}
        for key in rows[0]:
            values = [r[key] for r in rows if r[key] is not None]
            mean[key] = float(np.mean(values)) if values else None
        mean["clips"] = len(rows)
        found[v.name] = mean
    return found


def summary_table(agg):
    lines = ["| tool, mode | dE σ1 | dE σ2 | flicker | bytes/frame | gzip/frame | ms/frame |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    for name, m in agg.items():
        flick = None if m["flicker"] is None else m["flicker"] * 100
        lines.append(f"| {name} | {_fmt(m['dE1'], '.2f')} | {_fmt(m['dE2'], '.2f')} | {_fmt(flick, '.2f')} % "
                     f"| {m['bytes']:.0f} | {m['gzip']:.0f} | {m['ms']:.3f} |")
    return lines


def per_clip_table(sets, measured, all_variants, size):
    chosen = [s for s in sets if s.size == size]
    lines = ["| tool, mode | " + " | ".join(s.clip.name for s in chosen) + " |",
             "|---|" + "---:|" * len(chosen)]
    for v in all_variants:
        cells = []
        for s in chosen:
            if v.name in s.failed:
                cells.append("failed")
                continue
            row = measured[s.name][0][v.name]
            b, _ = s.sizes[v.name]
            flick = "–" if row["flicker"] is None else f"{row['flicker'] * 100:.1f} %"
            cells.append(f"{row['dE1']:.2f} / {flick} / {b:.0f} B / {s.per_frame[v.name] * 1000:.2f} ms")
        lines.append(f"| {v.name} | " + " | ".join(cells) + " |")
    return lines


def used(indexes):
    """The indexes a patch result uses, most used first, with their shares."""
    values, counts = np.unique(indexes, return_counts=True)
    order = np.argsort(-counts)
    return ", ".join(f"{NAMES[values[k]]} {int(values[k])} ({counts[k] * 100 / indexes.size:.0f} %)" for k in order)


def patch_table(patches, all_variants, sizes):
    from clips import PATCHES

    heads = [f"{p} {c} {w}x{h}" for p, c in PATCHES for (w, h) in sizes]
    lines = ["| tool, mode | " + " | ".join(heads) + " |", "|---|" + "---|" * len(heads)]
    for v in all_variants:
        cells = []
        for p, _ in PATCHES:
            for size in sizes:
                got = patches[(p, size, v.name)]
                cells.append(got if isinstance(got, str) else used(got))
        lines.append(f"| {v.name} | " + " | ".join(cells) + " |")
    return lines


def goals(aggs, sets, patches, all_variants, sizes):
    """Each goal: (text, met)."""
    found = []
    fr = ["framerun none", "framerun ordered", "framerun diffusion"]

    def get(size, name, key):
        m = aggs[size].get(name)
        return None if m is None else m[key]

    parts, met = [], True
    for size in sizes:
        d, f, fl = get(size, "framerun diffusion", "dE1"), get(size, "ffmpeg floyd_steinberg", "dE1"), \
            get(size, "framerun diffusion", "flicker")
        ok = None not in (d, f, fl) and d <= 0.95 * f and fl <= 0.02
        met &= ok
        parts.append(f"{size[0]}x{size[1]}: dE {_fmt(d, '.2f')} against 0.95 × {_fmt(f, '.2f')} = "
                     f"{_fmt(None if f is None else 0.95 * f, '.2f')}, flicker {_fmt(None if fl is None else fl * 100, '.2f')} %")
    found.append(("`--dither diffusion`: dE at most 0.95 × ffmpeg floyd_steinberg's at both sizes, flicker at "
                  "most 2 % — " + "; ".join(parts), met))

    parts, met = [], True
    for size in sizes:
        fl, d = get(size, "framerun ordered", "flicker"), get(size, "framerun ordered", "dE1")
        b, bb = get(size, "framerun ordered", "bytes"), get(size, "ffmpeg bayer0", "bytes")
        pink = patches.get(("pink", size, "framerun ordered"))
        hue = not isinstance(pink, str) and pink is not None and set(np.unique(pink).tolist()) == {13, 15}
        ok = None not in (fl, d, b, bb) and fl <= 0.002 and hue and d <= 8.5 and b <= bb
        met &= ok
        pink_text = pink if isinstance(pink, str) else used(pink)
        parts.append(f"{size[0]}x{size[1]}: flicker {_fmt(None if fl is None else fl * 100, '.2f')} % "
                     f"(≤ 0.2), pink gives {pink_text} (fuchsia and white wanted), dE {_fmt(d, '.2f')} (≤ 8.5), "
                     f"{_fmt(b, '.0f')} bytes a frame against ffmpeg bayer0's {_fmt(bb, '.0f')}")
    found.append(("`--dither ordered`: flicker at most 0.2 %, hue kept, dE at most 8.5, bytes at most ffmpeg "
                  "bayer (bayer_scale 0)'s — " + "; ".join(parts), met))

    parts, met = [], True
    for size in sizes:
        peers = [(m["ms"], n) for n, m in aggs[size].items() if any(v.name == n and v.dithers for v in all_variants)]
        if not peers:
            met = False
            continue
        fastest, who = min(peers)
        mine = {n: get(size, n, "ms") for n in fr}
        ok = all(t is not None and t < fastest for t in mine.values())
        met &= ok
        parts.append(f"{size[0]}x{size[1]}: fastest dithering peer {who} {fastest:.3f} ms; framerun "
                     + ", ".join(f"{n.split()[1]} {_fmt(t, '.3f')}" for n, t in mine.items()))
    found.append(("Speed: every mode faster a frame than the fastest peer that dithers, at both sizes — "
                  + "; ".join(parts), met))

    checks = [(s.name, c) for s in sets for c in s.checks]
    bad_bytes = [n for n, c in checks if not c[1]]
    bad_rule = [n for n, c in checks if not c[2]]
    met = bool(checks) and not bad_bytes and not bad_rule
    found.append((f"`--dither none` is the nearest-colour rule byte for byte — on {len(checks)} clip sizes: same "
                  f"file as convert without --dither {'everywhere' if not bad_bytes else 'except ' + ', '.join(bad_bytes)}; "
                  f"same indexes as least squared RGB distance, ties to the lower index "
                  f"{'everywhere' if not bad_rule else 'except ' + ', '.join(bad_rule)}", met))
    return found


def _label(tile, text):
    from PIL import Image, ImageDraw

    out = Image.new("RGB", (tile.width, tile.height + 14), (40, 40, 40))
    out.paste(tile, (0, 14))
    ImageDraw.Draw(out).text((3, 1), text, fill=(255, 255, 255))
    return out


def picture(clip, sets, work, all_variants):
    """Source | framerun modes | peers for the clip's middle frame, each size
    as tiles of 320 x 200 (80 x 50 drawn 4 times as large), 4 to a row."""
    from PIL import Image

    rows = []
    for s in sets:
        if s.clip is not clip:
            continue
        k = s.frames // 2
        scale = 320 // s.size[0]
        tiles = [("source " + f"{s.size[0]}x{s.size[1]}", read_frames(s.folder, s.frames)[k])]
        for name in PICTURED:
            path = os.path.join(work, "out", s.name, slug(name) + ".npy")
            if name in s.failed or not os.path.exists(path):
                continue
            tiles.append((name, PALETTE[np.load(path)[k]]))
        imgs = [_label(Image.fromarray(np.ascontiguousarray(t)).resize((s.size[0] * scale, s.size[1] * scale),
                                                                       Image.NEAREST), n) for n, t in tiles]
        rows += [imgs[i : i + 4] for i in range(0, len(imgs), 4)]
    w, h = 320, 214
    sheet = Image.new("RGB", (4 * w, len(rows) * h), (20, 20, 20))
    for r, row in enumerate(rows):
        for c, img in enumerate(row):
            sheet.paste(img, (c * w, r * h))
    folder = os.path.join(work, "pictures")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{clip.name}.png")
    sheet.save(path)
    return path


def patch_picture(patches, work, all_variants, sizes):
    from PIL import Image

    from clips import PATCHES

    tiles = []
    for p, colour in PATCHES:
        size = sizes[0]
        src = np.empty((size[1], size[0], 3), dtype=np.uint8)
        src[...] = colour
        tiles.append((f"{p} {colour}", src))
        for name in PICTURED:
            got = patches.get((p, size, name))
            if got is not None and not isinstance(got, str):
                tiles.append((name, PALETTE[got[0]]))
    imgs = [_label(Image.fromarray(t).resize((320, 200), Image.NEAREST), n) for n, t in tiles]
    per_row = len(PICTURED) + 1
    rows = [imgs[i : i + per_row] for i in range(0, len(imgs), per_row)]
    sheet = Image.new("RGB", (4 * 320, sum((len(r) + 3) // 4 for r in rows) * 214), (20, 20, 20))
    y = 0
    for row in rows:
        for i in range(0, len(row), 4):
            for c, img in enumerate(row[i : i + 4]):
                sheet.paste(img, (c * 320, y))
            y += 214
    path = os.path.join(work, "pictures", "patches.png")
    sheet.save(path)
    return path


def write(ctx, sets, measured, patches, all_variants, sizes, work):
    aggs = {size: aggregate(sets, measured, all_variants, size) for size in sizes}
    out = [f"# Dithering bench, {ctx['date']}", "",
           f"`{ctx['command']}`: {ctx['frames']} frames a clip, {ctx['seconds']:.0f} s in all. Time: the whole "
           f"process (start-up included) over all the clip's frames on one core (`taskset -c 0`), a frame, best "
           f"of {ctx['runs']} rounds (a run over {ctx['once_above']:g} s timed once); ImageMagick, whose cost is "
           f"nearly all per picture, timed over the first {ctx['per_picture_timed']} frames, its results made "
           "in parts side by side, untimed.", "",
           f"Machine: {ctx['machine']}.", "", "Tools: " + "; ".join(ctx["versions"]) + ".", "",
           "Clips (each scaled once with the area filter to every size, fed to every tool as the same 24-bit "
           "BMP frames):", ""]
    for c in ctx["clips"]:
        out.append(f"- {c.name}: {c.about}" + (f" (Debian package {c.owner})" if c.owner else ""))
    for n in ctx["notes"]:
        out.append(f"- note: {n}")
    out += ["", "dE: mean CIEDE2000 between source and result after both are blurred by a Gaussian of sigma 1 "
            "(σ1) or 2 (σ2) px in linear light; flicker: share of the pixels whose index changes where the source "
            "changed by less than 2/255 in every channel since the frame before; bytes: frame-run bytes a frame "
            "(a peer's result encoded by framerun --dither none), gzip: the file compressed by gzip (level 6, its "
            "default), a frame; ms/frame: the "
            "whole process over all frames, a frame. Means over the clips. Every result checked to be exactly "
            f"the 16 colours; this run's CIEDE2000 is within {ctx['ciede_check']:.4f} of scikit-image's.", ""]
    out += ["## Goals", ""]
    for text, met in goals(aggs, sets, patches, all_variants, sizes):
        out.append(f"- **{'met' if met else 'NOT MET'}**: {text}")
    failed = [(s.name, n, e) for s in sets for n, e in s.failed.items()]
    if failed:
        out += ["", "Failed:"] + [f"- {s}: {n}: {e}" for s, n, e in failed]
    for size in sizes:
        out += ["", f"## {size[0]} x {size[1]}", ""] + summary_table(aggs[size])
    out += ["", "## Flat patches (3 frames): indexes used", ""] + patch_table(patches, all_variants, sizes)
    for size in sizes:
        out += ["", f"## Per clip, {size[0]} x {size[1]}: dE σ1 / flicker / bytes a frame / ms a frame", ""]
        out += per_clip_table(sets, measured, all_variants, size)
    pics = [picture(c, sets, work, all_variants) for c in ctx["clips"]]
    pics.append(patch_picture(patches, work, all_variants, sizes))
    out += ["", "Pictures (source | framerun modes | peers, the middle frame): " + ", ".join(pics)]
    text = "\n".join(out) + "\n"
    with open(os.path.join(work, "results.md"), "w") as f:
        f.write(text)
    return text

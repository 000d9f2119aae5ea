"""The measures: mean CIEDE2000 between source and result after both are
blurred by a Gaussian in linear light, flicker, and bytes.

Lab and CIEDE2000 are worked out here in float32 (several times faster than
scikit-image's float64 ones over millions of pixels); check_against_skimage
holds them to scikit-image's on sample pixels at the start of every run."""

import gzip
import os

import numpy as np
from scipy.ndimage import gaussian_filter

from palette_io import PALETTE

_CODES = np.arange(256, dtype=np.float64) / 255.0
LINEAR = np.where(_CODES <= 0.04045, _CODES / 12.92, ((_CODES + 0.055) / 1.055) ** 2.4).astype(np.float32)

# sRGB (D65) to XYZ, and the D65 white of the 2-degree observer, as
# scikit-image's rgb2lab uses them.
_XYZ_FROM_RGB = np.array(
    [[0.412453, 0.357580, 0.180423], [0.212671, 0.715160, 0.072169], [0.019334, 0.119193, 0.950227]],
    dtype=np.float32,
)
_WHITE = np.array([0.95047, 1.0, 1.08883], dtype=np.float32)
# linear @ this: XYZ over the white, channel by channel.
_XYZ_OVER_WHITE = (_XYZ_FROM_RGB / _WHITE[:, np.newaxis]).T.copy()


def lab_of_linear(linear):
    """CIELAB of linear-light RGB (..., 3 float32)."""
    xyz = linear @ _XYZ_OVER_WHITE
    big = xyz > 0.008856
    f = np.where(big, np.cbrt(np.maximum(xyz, 0)), 7.787 * xyz + 16.0 / 116.0).astype(np.float32)
    lab = np.empty_like(f)
    lab[..., 0] = 116.0 * f[..., 1] - 16.0
    lab[..., 1] = 500.0 * (f[..., 0] - f[..., 1])
    lab[..., 2] = 200.0 * (f[..., 1] - f[..., 2])
    return lab


def ciede2000(lab1, lab2):
    """CIEDE2000 between two arrays of Lab colours (kL = kC = kH = 1)."""
    L1, a1, b1 = lab1[..., 0], lab1[..., 1], lab1[..., 2]
    L2, a2, b2 = lab2[..., 0], lab2[..., 1], lab2[..., 2]
    c7 = ((np.hypot(a1, b1) + np.hypot(a2, b2)) * 0.5) ** 7
    g = 0.5 * (1.0 - np.sqrt(c7 / (c7 + np.float32(25.0**7))))
    a1 = a1 * (1.0 + g)
    a2 = a2 * (1.0 + g)
    c1 = np.hypot(a1, b1)
    c2 = np.hypot(a2, b2)
    two_pi = np.float32(2 * np.pi)
    h1 = np.arctan2(b1, a1) % two_pi
    h2 = np.arctan2(b2, a2) % two_pi
    chroma = c1 * c2
    dh = h2 - h1
    dh = np.where(dh > np.pi, dh - two_pi, np.where(dh < -np.pi, dh + two_pi, dh))
    dh = np.where(chroma == 0, 0, dh)
    dH = 2.0 * np.sqrt(chroma) * np.sin(dh * 0.5)
    dL = L2 - L1
    dC = c2 - c1
    Lm = (L1 + L2) * 0.5
    Cm = (c1 + c2) * 0.5
    hs = h1 + h2
    hm = np.where(np.abs(h1 - h2) > np.pi, np.where(hs < two_pi, hs + two_pi, hs - two_pi), hs) * 0.5
    hm = np.where(chroma == 0, hs, hm)
    deg = np.float32(np.pi / 180)
    t = (
        1.0
        - 0.17 * np.cos(hm - 30 * deg)
        + 0.24 * np.cos(2 * hm)
        + 0.32 * np.cos(3 * hm + 6 * deg)
        - 0.20 * np.cos(4 * hm - 63 * deg)
    )
    theta = 30 * deg * np.exp(-(((hm / deg - 275.0) / 25.0) ** 2))
    cm7 = Cm**7
    rc = 2.0 * np.sqrt(cm7 / (cm7 + np.float32(25.0**7)))
    l50 = (Lm - 50.0) ** 2
    sl = 1.0 + 0.015 * l50 / np.sqrt(20.0 + l50)
    sc = 1.0 + 0.045 * Cm
    sh = 1.0 + 0.015 * Cm * t
    rt = -np.sin(2 * theta) * rc
    lt, ct, ht = dL / sl, dC / sc, dH / sh
    return np.sqrt(np.maximum(lt * lt + ct * ct + ht * ht + rt * ct * ht, 0))


def check_against_skimage():
    """The largest difference from scikit-image's rgb2lab + deltaE_ciede2000
    over random colours and palette colours; raises when above 0.01."""
    from skimage.color import deltaE_ciede2000, rgb2lab

    rng = np.random.default_rng(1)
    a = rng.integers(0, 256, (20000, 3)).astype(np.uint8)
    b = np.concatenate([rng.integers(0, 256, (10000, 3)), PALETTE[rng.integers(0, 16, 10000)]]).astype(np.uint8)
    b[:200] = a[:200]  # equal colours too
    ours = ciede2000(lab_of_linear(LINEAR[a]), lab_of_linear(LINEAR[b]))
    theirs = deltaE_ciede2000(rgb2lab(a[np.newaxis] / 255.0), rgb2lab(b[np.newaxis] / 255.0))[0]
    worst = float(np.abs(ours - theirs).max())
    if worst > 0.01:
        raise RuntimeError(f"CIEDE2000 differs from scikit-image's by up to {worst}")
    return worst


def blurred_lab(rgb, sigma):
    """rgb (frames, h, w, 3 uint8) to linear light, each frame blurred by a
    Gaussian of sigma pixels (scipy's default reflecting edges), to Lab."""
    linear = LINEAR[rgb]
    blurred = gaussian_filter(linear, sigma=(0, sigma, sigma, 0))
    return lab_of_linear(blurred)


def mean_de(source_lab, indexes, sigma):
    """Mean CIEDE2000 between a source's blurred Lab and the blurred result."""
    result_lab = blurred_lab(PALETTE[indexes], sigma)
    total = 0.0
    for k in range(len(indexes)):  # a frame at a time: less memory
        total += float(ciede2000(source_lab[k], result_lab[k]).astype(np.float64).sum())
    return total / indexes.size


def static_mask(source):
    """Pixels of frames 2.. whose source changed by less than 2/255 in every
    channel since the frame before."""
    diff = np.abs(source[1:].astype(np.int16) - source[:-1].astype(np.int16))
    return (diff < 2).all(axis=-1)


def flicker(static, indexes):
    """The share of the static pixels whose index changed since the frame
    before; None where no pixel is static."""
    count = int(static.sum())
    if count == 0:
        return None
    changed = indexes[1:] != indexes[:-1]
    return float((changed & static).sum()) / count


def sizes(frn_path, frames):
    """Bytes of frame-run file a frame (the 4-byte header left out), and
    bytes a frame of the file compressed as gzip does by default (level 6)."""
    data = open(frn_path, "rb").read()
    return (len(data) - 4) / frames, len(gzip.compress(data, 6)) / frames


def file_size(path):
    return os.path.getsize(path)

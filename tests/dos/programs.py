"""The programs the DOS tests use besides DOSBox: the player built,
framerun (decode and info) and NASM (for the test programs), with a scratch folder."""

import json
import os
import shutil
import subprocess
import tempfile

import png_file


class Programs:
    """The programs built: the player, framerun (decode and info), NASM for
    the probe program."""

    def __init__(self, frplay, framerun, nasm):
        self.frplay = frplay
        self.framerun = framerun
        self.nasm = nasm
        self.scratch = tempfile.mkdtemp(prefix="framerun-dos-case-")

    def probe(self):
        """PROBE.COM's bytes, assembled from probe.asm."""
        return self.assembled("probe")

    def breaker(self):
        """BREAKER.COM's bytes, assembled from breaker.asm."""
        return self.assembled("breaker")

    def assembled(self, name):
        """The bytes of the test program NAME.asm of this folder, assembled."""
        out = os.path.join(self.scratch, name.upper() + ".COM")
        if not os.path.exists(out):
            source = os.path.join(os.path.dirname(os.path.abspath(__file__)), name + ".asm")
            subprocess.run([self.nasm, "-f", "bin", "-o", out, source], check=True)
        with open(out, "rb") as com:
            return com.read()

    def frame_count(self, path):
        done = subprocess.run([self.framerun, "info", "--json", path], capture_output=True,
                              text=True, check=False)
        return json.loads(done.stdout)["frames"]

    def decode(self, data, palette):
        """The frames of the frame-run file DATA as `framerun decode --png`
        draws them in PALETTE: png_file.Pictures, the first at [0]."""
        folder = tempfile.mkdtemp(dir=self.scratch)
        path = os.path.join(folder, "clip.frn")
        with open(path, "wb") as out:
            out.write(data)
        subprocess.run([self.framerun, "decode", "--png", "--first", "1", "--palette", palette,
                        path, os.path.join(folder, "png")], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        frames = []
        while os.path.exists(os.path.join(folder, "png", f"{len(frames) + 1}.png")):
            frames.append(png_file.read(os.path.join(folder, "png", f"{len(frames) + 1}.png")))
        return frames

    def close(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

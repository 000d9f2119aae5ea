"""One run of DOSBox on a folder of its own, on a virtual X display.

A Session writes a folder (the C: drive), a DOSBox configuration for one
emulated machine and a batch file of the commands, starts DOSBox under an
Xvfb of its own and lets the test take screenshots of the emulated screen
(DOSBox writes them into captures= on Ctrl+F5), send keys and read what the
commands left in the folder: standard output redirected to a file, and the
errorlevel of a program, written by RC.BAT-like lines of the batch.
"""

import os
import shutil
import subprocess
import tempfile
import time

import png_file


class Missing(Exception):
    """A program the tests need is not installed."""


class Failure(Exception):
    """DOSBox did not do what the test waited for."""


def needed_programs():
    """The programs a session runs; Missing names the first one absent."""
    for program in ("dosbox", "Xvfb", "xdotool"):
        if shutil.which(program) is None:
            raise Missing(f"{program} is not installed (tools/install-deps installs it)")


def errorlevel_lines(variable):
    """Batch lines that leave the errorlevel of the last program in %variable%.

    IF ERRORLEVEL n holds for every n up to the errorlevel, so the last SET
    that runs names it. (A redirection on an IF line opens its file even when
    the condition fails, so the value is written once, after the chain.)
    """
    lines = [f"SET {variable}=NONE"]
    lines += [f"IF ERRORLEVEL {n} SET {variable}={n}" for n in range(256)]
    return lines


class Session:
    """DOSBox on one machine (svga, ega or cga) running one batch file."""

    def __init__(self, machine, cycles=20000):
        self.machine = {"svga": "svga_s3"}.get(machine, machine)
        self.cycles = cycles
        self.root = tempfile.mkdtemp(prefix="framerun-dos-")
        self.drive = os.path.join(self.root, "c")
        self.captures = os.path.join(self.root, "captures")
        os.mkdir(self.drive)
        os.mkdir(self.captures)
        self.lines = ["@ECHO OFF"]
        self.xvfb = None
        self.dosbox = None
        self.display = None
        self.window = None
        self.shots = 0

    # The folder and the batch.

    def put(self, name, data):
        """Writes the file NAME (bytes) on C:."""
        with open(os.path.join(self.drive, name), "wb") as out:
            out.write(data)

    def copy(self, name, path):
        shutil.copyfile(path, os.path.join(self.drive, name))

    def run(self, command, output=None, errorlevel=None):
        """Adds COMMAND to the batch, its standard output redirected to the
        file OUTPUT, its errorlevel written to the file ERRORLEVEL."""
        self.lines.append(command + (f" > {output}" if output else ""))
        if errorlevel:
            self.lines += errorlevel_lines("RC")
            self.lines.append(f"ECHO %RC% > {errorlevel}")

    def add(self, line):
        self.lines.append(line)

    def read(self, name):
        """The file NAME of C: as text, or None when there is none."""
        # DOSBox keeps the case the program gave; the tests give upper case.
        path = os.path.join(self.drive, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as text:
            return text.read().decode("latin-1")

    def errorlevel(self, name):
        text = self.read(name)
        if text is None:
            raise Failure(f"the batch wrote no {name}: the program did not end")
        return text.strip()

    # DOSBox itself.

    def start(self):
        self.lines.append("EXIT")
        with open(os.path.join(self.drive, "TEST.BAT"), "w", newline="\r\n") as batch:
            batch.write("\n".join(self.lines) + "\n")
        conf = os.path.join(self.root, "dosbox.conf")
        with open(conf, "w") as out:
            out.write(self._config())
        # Should DOSBox find no display all the same, it is started once
        # more on a display of its own.
        for attempt in range(3):
            self._start_display()
            self.log = open(os.path.join(self.root, "dosbox.log"), "wb")
            # SDL on X alone: without a display it would draw in the
            # terminal instead (aalib) and run the batch unseen.
            env = dict(os.environ, DISPLAY=self.display, SDL_VIDEODRIVER="x11",
                       SDL_AUDIODRIVER="dummy")
            self.dosbox = subprocess.Popen(["dosbox", "-conf", conf], env=env,
                                           stdin=subprocess.DEVNULL, stdout=self.log,
                                           stderr=subprocess.STDOUT)
            if self._window_opened():
                return
            if "init SDL" not in self.dosbox_log() or attempt == 2:
                raise Failure("DOSBox opened no window:\n" + self.dosbox_log())
            self.log.close()
            self.xvfb.terminate()
            self.xvfb.wait()

    def _window_opened(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            found = self._xdotool("search", "--class", "dosbox", check=False).stdout
            if found.strip():
                self.window = found.split()[0]
                return True
            if self.dosbox.poll() is not None:
                return False
            time.sleep(0.05)
        return False

    def _config(self):
        return (f"[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
                f"[dosbox]\nmachine={self.machine}\ncaptures={self.captures}\n"
                f"[cpu]\ncore=normal\ncputype=auto\ncycles=fixed {self.cycles}\n"
                f"[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                f"[autoexec]\nmount c {self.drive}\nc:\nTEST.BAT\nexit\n")

    def _start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            # -noreset: by default the server starts over when its last
            # client leaves, and a client that comes then is refused.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                piece = pipe.read(1)
                if not piece:
                    raise Failure("Xvfb did not start")
                number += piece
        self.display = ":" + number.decode().strip()
        # Xvfb may name its display a moment before it takes connections.
        deadline = time.monotonic() + 10
        while self._xdotool("getdisplaygeometry", check=False).returncode != 0:
            if self.xvfb.poll() is not None or time.monotonic() > deadline:
                raise Failure(f"Xvfb's display {self.display} takes no connection")
            time.sleep(0.05)

    def _xdotool(self, *args, check=True):
        env = dict(os.environ, DISPLAY=self.display)
        done = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                              timeout=10)
        if check and done.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)}: {done.stderr.strip()}")
        return done

    def _send(self, name):
        """Presses the key NAME in DOSBox's window: the window focused, the key
        pressed through XTEST as a keyboard would. (Keys sent to a window
        with XSendEvent arrive, but xdotool then fails on the focus of a
        display without a window manager.) The window is looked up for each
        key, in case DOSBox opened it anew."""
        for _ in range(50):
            found = self._xdotool("search", "--class", "dosbox", check=False).stdout.split()
            if found:
                self.window = found[0]
                done = self._xdotool("windowfocus", self.window, "key", name, check=False)
                if done.returncode == 0:
                    return
            if self.dosbox.poll() is not None:
                raise Failure(f"DOSBox ended before the key {name}:\n" + self.dosbox_log())
            time.sleep(0.1)
        raise Failure(f"the key {name} found no DOSBox window")

    def key(self, *names):
        """Presses the keys NAMES (xdotool's names: Escape, q, space, Left,
        ctrl+c) one after the other in the DOSBox window."""
        for name in names:
            self._send(name)
            time.sleep(0.15)

    def screenshot(self):
        """A new screenshot of the emulated screen, as a png_file.Picture."""
        before = set(os.listdir(self.captures))
        deadline = time.monotonic() + 10
        sent = 0.0
        while time.monotonic() < deadline:
            # A key sent while DOSBox starts up may be lost: sent again.
            if time.monotonic() - sent > 1.0:
                self._send("ctrl+F5")
                sent = time.monotonic()
            new = sorted(set(os.listdir(self.captures)) - before)
            if new:
                path = os.path.join(self.captures, new[-1])
                time.sleep(0.1)  # written whole
                try:
                    picture = png_file.read(path)
                except png_file.BadPng:
                    continue
                self.shots += 1
                return picture
            if self.dosbox.poll() is not None:
                raise Failure("DOSBox ended before the screenshot:\n" + self.dosbox_log())
            time.sleep(0.05)
        raise Failure("DOSBox wrote no screenshot")

    def shoot_until(self, check, seconds=30):
        """Screenshots until CHECK(picture) returns None (the screen is as
        wanted) or SECONDS have passed; the last complaint of CHECK then."""
        deadline = time.monotonic() + seconds
        complaint = "no screenshot"
        while True:
            picture = self.screenshot()
            complaint = check(picture)
            if complaint is None:
                return picture
            if time.monotonic() > deadline:
                raise Failure(complaint)
            time.sleep(0.3)

    def wait(self, seconds=30):
        """Waits for DOSBox to end (the batch's EXIT)."""
        try:
            self.dosbox.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            raise Failure(f"DOSBox still running after {seconds} s: the program hung") from None

    def dosbox_log(self):
        self.log.flush()
        with open(os.path.join(self.root, "dosbox.log"), "rb") as log:
            return log.read().decode("latin-1")[-2000:]

    def close(self):
        for process in (self.dosbox, self.xvfb):
            if process is not None and process.poll() is None:
                # Xvfb ended by SIGTERM removes its lock and socket, which
                # the next display started may take over otherwise.
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.dosbox is not None:
            self.log.close()
        if os.environ.get("FRAMERUN_DOS_KEEP"):
            print(f"kept {self.root}")
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

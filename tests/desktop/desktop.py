# The desktop suite's harness: an X server with a window manager, the real
# program on a data folder of its own, and the X server's view of it.
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

WIDTH, HEIGHT = 1024, 768
# Generous for a loaded two-core machine; a fault shows as a wait that never ends.
TIMEOUT = 20.0
_current = None


def wait_until(what, probe, timeout=TIMEOUT, step=0.02):
    """Polls probe until it returns a true value; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            # A picture of the screen for whoever reads the failure.
            note = ""
            if _current:
                shot = os.path.join(tempfile.gettempdir(), "nubrix-desktop-%d.png" % os.getpid())
                _current.run(["import", "-window", "root", shot], check=False)
                note = " (screen: %s)" % shot
            raise AssertionError("timed out waiting for " + what + note)
        time.sleep(step)


class Desktop:
    """Xvfb and openbox, one pair per test program."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="nubrix-desktop-")
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n"):
                c = r.read(1)
                if not c:
                    raise RuntimeError("Xvfb did not start")
                number += c
        self.display = ":" + number.decode().strip()
        global _current
        _current = self
        self.env = dict(os.environ)
        for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"):
            self.env.pop(k, None)
        self.env.update({"DISPLAY": self.display, "HOME": self.tmp, "XDG_CONFIG_HOME": self.tmp + "/config",
                         "XDG_DATA_HOME": self.tmp + "/data", "XDG_RUNTIME_DIR": self.tmp,
                         "XDG_CACHE_HOME": self.tmp + "/cache", "LANG": "C.UTF-8", "TZ": "Asia/Tokyo"})
        os.makedirs(self.env["XDG_CONFIG_HOME"])
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        wait_until("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False))

    def close(self):
        for p in (self.wm, self.xvfb):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run(self, args, check=True, data=None):
        r = subprocess.run(args, env=self.env, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if check and r.returncode != 0:
            raise AssertionError("%s failed: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
        return r.stdout if isinstance(data, bytes) else r.stdout.decode(errors="replace")

    # ------------------------------------------------------------ windows

    def windows(self, name):
        """Visible windows whose title matches the regular expression name."""
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", name], check=False)
        return [int(w) for w in out.split()]

    def window(self, name, timeout=TIMEOUT):
        return wait_until("a window named " + name, lambda: (self.windows(name) or [None])[0], timeout)

    def gone(self, name, timeout=TIMEOUT):
        wait_until("no window named " + name, lambda: not self.windows(name), timeout)

    def title(self, wid):
        return self.run(["xdotool", "getwindowname", str(wid)], check=False).strip()

    def active(self):
        out = self.run(["xdotool", "getactivewindow"], check=False).strip()
        return int(out) if out else 0

    def frame(self, wid):
        """The window's outer rectangle (x, y, w, h) with the manager's decoration."""
        info = self.run(["xwininfo", "-id", str(wid)])
        v = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"):
                if line.startswith(key):
                    v[key] = int(line.split(":")[1])
        extents = self.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], check=False)
        left = right = top = bottom = 0
        if "=" in extents:
            left, right, top, bottom = (int(n) for n in extents.split("=")[1].split(","))
        return (v["Absolute upper-left X:"] - left, v["Absolute upper-left Y:"] - top,
                v["Width:"] + left + right, v["Height:"] + top + bottom)

    def client(self, wid):
        info = self.run(["xwininfo", "-id", str(wid)])
        v = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"):
                if line.startswith(key):
                    v[key] = int(line.split(":")[1])
        return (v["Absolute upper-left X:"], v["Absolute upper-left Y:"], v["Width:"], v["Height:"])

    def pixels(self, wid, rect=None):
        """The window's pixels (bytes of 32-bit pixels, row by row) from xwd, optionally cut to rect."""
        # xwd walks the window's children: one that goes away meanwhile (a
        # tooltip, the splash) fails the read, so it is read again.
        for attempt in range(5):
            done = subprocess.run(["xwd", "-silent", "-id", str(wid)], env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
            if done.returncode == 0 or attempt == 4:
                break
            time.sleep(0.05)
        if done.returncode != 0:
            raise subprocess.CalledProcessError(done.returncode, done.args, done.stdout, done.stderr)
        raw = done.stdout
        header_size = struct.unpack(">I", raw[:4])[0]
        h = struct.unpack(">25I", raw[:100])
        width, height, bytes_per_line, ncolors = h[4], h[5], h[12], h[19]
        data = raw[header_size + ncolors * 12:]
        if rect is None:
            rect = (0, 0, width, height)
        x, y, w, hh = rect
        rows = []
        for row in range(max(0, y), min(height, y + hh)):
            start = row * bytes_per_line + max(0, x) * 4
            rows.append(data[start:start + max(0, min(w, width - x)) * 4])
        return b"".join(rows)

    def changed(self, wid, before, rect=None, timeout=TIMEOUT):
        return wait_until("a repaint", lambda: self.pixels(wid, rect) != before, timeout)

    # ------------------------------------------------------------ input

    def key(self, *keys, wid=None):
        args = ["xdotool", "key"]
        if wid:
            args += ["--window", str(wid)]
        self.run(args + list(keys))

    def type(self, text):
        self.run(["xdotool", "type", "--delay", "1", text])

    def focus(self, wid):
        self.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
        wait_until("the window active", lambda: self.active() == wid or self.run(
            ["xdotool", "windowactivate", "--sync", str(wid)], check=False) is None)

    def click(self, x, y, button=1):
        self.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)])


class Program:
    """The real Nubrixw in a folder of its own, with its settings and log there."""

    def __init__(self, desktop, binary, shared_data=None):
        self.desktop = desktop
        self.folder = os.path.join(desktop.tmp, "prog")
        os.makedirs(self.folder, exist_ok=True)
        self.binary = os.path.join(self.folder, "Nubrixw")
        if not os.path.exists(self.binary):
            try:
                os.link(binary, self.binary)
            except OSError:
                shutil.copy2(binary, self.binary)
            os.symlink(os.path.join(os.path.dirname(binary), "help"), os.path.join(self.folder, "help"))
            if shared_data and os.path.exists(os.path.join(shared_data, "CTY.DAT")):
                os.symlink(os.path.join(shared_data, "CTY.DAT"), os.path.join(self.folder, "CTY.DAT"))
        self.data = os.path.join(self.folder, "NUBRIX")
        self.ini = os.path.join(self.folder, "Nubrixw.ini")
        self.process = None
        self.main = 0

    def start(self):
        self.process = subprocess.Popen([self.binary, self.data + ".MST"], env=self.desktop.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.main = self.desktop.window("^Vemox NUBRIX/Win ")
        return self.main

    def quit(self):
        """Ends the program as the operator does, from the file menu."""
        self.desktop.focus(self.main)
        self.desktop.key("alt+f")
        self.desktop.key("x")
        return self.wait()

    def wait(self, timeout=TIMEOUT):
        try:
            rc = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            # What it was showing, for whoever reads the failure.
            shown = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                     check=False).split()
            titles = [self.desktop.title(int(w)) for w in shown]
            shot = os.path.join(tempfile.gettempdir(), "nubrix-desktop-%d.png" % os.getpid())
            self.desktop.run(["import", "-window", "root", shot], check=False)
            self.process.kill()
            self.process.wait()
            raise AssertionError("the program did not end; its windows: %r (screen: %s)" % (titles, shot))
        self.process.stderr.close()
        self.process = None
        return rc

    def kill(self):
        if self.process:
            self.process.kill()
            self.process.wait()
            self.process.stderr.close()
            self.process = None

    def settings(self, path=None):
        """The settings file as section -> key -> value (CP932)."""
        result, section = {}, None
        path = path or self.ini
        if not os.path.exists(path):
            return result
        with open(path, encoding="cp932", errors="replace") as f:
            for line in f:
                line = line.rstrip("\r\n")
                if line.startswith("["):
                    section = result.setdefault(line.strip("[]"), {})
                elif "=" in line and section is not None:
                    k, v = line.split("=", 1)
                    section[k] = v
        return result


LOG_A = "ＬＯＧ-\\[Ａ\\]"


def columns_changed(before, after, width):
    """How many pixel columns differ: a caret's blink is one, a typed letter several."""
    cols = set()
    for i in range(0, min(len(before), len(after)), 4):
        if before[i:i + 4] != after[i:i + 4]:
            cols.add((i // 4) % width)
    return len(cols)


class DesktopCase(unittest.TestCase):
    """A test class with one desktop for all its cases and a fresh program folder per case."""

    desktop = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def setUp(self):
        shutil.rmtree(os.path.join(self.desktop.tmp, "prog"), ignore_errors=True)
        self.program = Program(self.desktop, os.environ["NUBRIXW"], os.environ.get("NUBRIX_SHARED_DATA"))

    def tearDown(self):
        self.program.kill()

    def open_log_a(self):
        """LOG A from the view menu, by keyboard."""
        d = self.desktop
        d.focus(self.program.main)
        d.key("alt+v")
        d.key("i")
        d.key("a")
        return d.window(LOG_A)

    def popup_windows(self, known):
        """The program's visible windows not in known (pop-up menus have no name)."""
        d = self.desktop
        out = d.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.process.pid)], check=False)
        return [int(w) for w in out.split() if int(w) not in known]

    def typed_and_seen(self, wid, text):
        """Types text key by key; each key must change the window's pixels beyond the caret."""
        d = self.desktop
        width = d.client(wid)[2]
        for ch in text:
            before = d.pixels(wid)
            d.type(ch)
            wait_until("'%s' on the screen" % ch, lambda: columns_changed(before, d.pixels(wid), width) >= 3,
                       timeout=10)

    def rows(self):
        from dbfread import DBF
        return list(DBF(self.program.data + ".qdb", encoding="cp932", char_decode_errors="replace"))

    def log_qso(self, wid, call, count):
        """Types a QSO into LOG A and saves it; count is the log's size after."""
        d = self.desktop
        self.typed_and_seen(wid, call)
        d.key("Return")
        wait_until("the lookup done", lambda: call in d.title(wid))
        # After the lookup the window keeps painting what is typed: His RST.
        d.key("Return")
        self.typed_and_seen(wid, "57")
        d.key("alt+s")
        d.window("^%s$" % call)
        d.key("Return")
        d.gone("^%s$" % call)
        wait_until("QSO %d in the file" % count, lambda: len(self.rows()) == count)
        wait_until("LOG A cleared", lambda: call not in d.title(wid))

# Install for another callsign from the options menu of the real program
# running from a staged release: the copy lands in the home folder with its
# shortcut, the log comes back, and a second copy into the same folder is refused.
import filecmp
import os
import subprocess
import unittest

from desktop import DesktopCase, wait_until

CALL = "JA1XYZ"


class InstallCopy(DesktopCase):
    def setUp(self):
        super().setUp()
        # The release as it is shipped, in place of the bare program.
        folder = self.program.folder
        for name in ("Nubrixw", "help", "CTY.DAT"):
            path = os.path.join(folder, name)
            if os.path.islink(path) or os.path.isfile(path):
                os.unlink(path)
        subprocess.run(["cmake", "--install", os.environ["NUBRIX_BUILD_DIR"], "--prefix", folder], check=True,
                       stdout=subprocess.DEVNULL)

    def dialog(self, known):
        """The program's next window that is not one of known (the clock is too small to count)."""
        d = self.desktop

        def probe():
            out = d.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.process.pid)], check=False)
            for w in (int(w) for w in out.split()):
                kind = d.run(["xprop", "-id", str(w), "_NET_WM_WINDOW_TYPE"], check=False)
                if w not in known and "_NET_WM_WINDOW_TYPE_DIALOG" in kind and d.client(w)[3] > 60:
                    return w
            return None
        return wait_until("a dialog", probe, timeout=60)

    def install_copy(self):
        """Runs the menu item to its last message; returns that message box's window."""
        d = self.desktop
        main = self.program.main
        d.focus(main)
        d.key("alt+o")
        d.key("c")
        info = self.dialog({main})
        d.focus(info)
        d.key("Return")
        ask = self.dialog({main, info})
        d.focus(ask)
        self.typed_and_seen(ask, CALL)
        d.key("Return")
        sure = self.dialog({main, info, ask})
        d.focus(sure)
        d.key("Return")  # Yes, the first button
        return self.dialog({main, info, ask, sure})

    def test_copy_for_another_callsign_and_a_refused_second(self):
        d = self.desktop
        self.program.start()
        home = d.env["HOME"]
        copy = os.path.join(home, CALL)

        done = self.install_copy()
        wait_until("the copy made", lambda: os.path.exists(os.path.join(copy, "Nubrixw")))
        for name in ("Nubrixw", "nubrix-install", "NUBRIX.MST", "readme.txt", "libZvkQRCode.so"):
            path = os.path.join(copy, name)
            if os.path.exists(os.path.join(self.program.folder, name)) and name != "nubrix-install":
                self.assertTrue(filecmp.cmp(path, os.path.join(self.program.folder, name), shallow=False), name)
        shortcut = os.path.join(home, "Desktop", CALL + ".desktop")
        self.assertTrue(os.path.exists(shortcut), os.listdir(home))
        with open(shortcut, encoding="utf-8") as f:
            self.assertIn("Exec=%s/Nubrixw\n" % copy, f.read())
        d.focus(done)
        d.key("Return")

        # The log came back: the program still takes a QSO and ends cleanly.
        a = self.open_log_a()
        self.log_qso(a, "JA2CPY", 1)

        # The folder now holds a program: the second copy is refused and said so.
        with open(os.path.join(copy, "NUBRIX.qdb"), "wb") as f:
            f.write(b"JA1XYZ's log")
        refused = self.install_copy()
        d.focus(refused)
        d.key("Return")
        with open(os.path.join(copy, "NUBRIX.qdb"), "rb") as f:
            self.assertEqual(f.read(), b"JA1XYZ's log")
        self.assertEqual(self.program.quit(), 0)


if __name__ == "__main__":
    unittest.main()

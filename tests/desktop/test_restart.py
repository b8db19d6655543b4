# Starting again: windows come back where they were left and inside the
# screen; a signal ends the program even with an entry not yet saved.
import signal
import unittest

from dbfread import DBF

from desktop import HEIGHT, LOG_A, WIDTH, DesktopCase, wait_until


class Restart(DesktopCase):
    def assert_on_screen(self, wid, what):
        x, y, w, h = self.desktop.frame(wid)
        self.assertTrue(0 <= x and 0 <= y and x + w <= WIDTH and y + h <= HEIGHT,
                        "%s's frame %r is not inside the screen" % (what, (x, y, w, h)))

    def test_windows_come_back_where_they_were_left(self):
        d = self.desktop
        self.program.start()
        a = self.open_log_a()
        d.run(["xdotool", "windowmove", "--sync", str(a), "40", "300"])
        wait_until("LOG A moved", lambda: d.client(a)[:2] == (40, 300))
        left = d.frame(a)
        main = d.frame(self.program.main)
        self.assertEqual(self.program.quit(), 0)
        for n in range(5):
            self.program.start()
            self.assert_on_screen(self.program.main, "the main window")
            self.assertEqual(d.frame(self.program.main), main, "the main window at start %d" % (n + 2))
            a = d.windows(LOG_A)
            a = a[0] if a else self.open_log_a()
            self.assert_on_screen(a, "LOG A")
            wait_until("LOG A framed", lambda: d.frame(a) == left, timeout=5) if d.frame(a) != left else None
            self.assertEqual(d.frame(a), left, "LOG A at start %d" % (n + 2))
            self.assertEqual(self.program.quit(), 0)
        xy = self.program.settings(self.program.folder + "/Nubrixw2.ini")["A_NUBRIX"]["XY"]
        self.assertEqual([int(v) for v in xy.split(",")[:2]], list(left[:2]))

    def test_a_window_stored_above_the_screen_opens_inside_it(self):
        d = self.desktop
        with open(self.program.folder + "/Nubrixw2.ini", "w", encoding="cp932") as f:
            f.write("[A_NUBRIX]\r\nXY=-4,-200,1\r\n")
        self.program.start()
        a = self.open_log_a()
        # The title bar just below the screen's top, the left as it was.
        wait_until("LOG A's title bar on the screen", lambda: d.frame(a)[:2] == (-4, 0), timeout=5)
        self.assertEqual(self.program.quit(), 0)

    def test_a_signal_ends_the_program_with_an_entry_not_saved(self):
        d = self.desktop
        self.program.start()
        a = self.open_log_a()
        d.type("JA1XYZ")
        d.key("Return")
        wait_until("the entry started", lambda: "JA1XYZ" in d.title(a))
        self.program.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.program.wait(), 0)
        self.assertEqual(len(list(DBF(self.program.data + ".qdb", encoding="cp932"))), 0,
                         "the entry was never saved")
        self.assertIn("XY", self.program.settings(self.program.folder + "/Nubrixw2.ini").get("A_NUBRIX", {}),
                      "the end wrote the settings")


if __name__ == "__main__":
    unittest.main()

# The edit window after a start: opened from the grid three times and saved
# unchanged, the record stays byte for byte what it was.
import os
import unittest

from dbfread import DBF

from desktop import DesktopCase, wait_until

EDIT = "^データの表示＆修正"


class Editing(DesktopCase):
    def raw(self):
        return [dict(r) for r in DBF(self.program.data + ".qdb", raw=True)]

    def first_row_middle(self):
        """The height in the main window of the grid's first row, found by its number "1" (the second run of
        dark pixel lines in the number column, after the column titles); the fonts decide where it is."""
        # The grid's rows are painted a moment after the window shows.
        def painted():
            bands = self.number_bands()
            return bands if len(bands) >= 2 else None
        bands = wait_until("the grid's first row painted", painted)
        return (bands[1][0] + bands[1][1]) // 2

    def number_bands(self):
        """The runs of dark pixel lines in the grid's number column."""
        d = self.desktop
        x, y, w, h = d.client(self.program.main)
        # Left of the menu bar's first caption, inside the number column.
        column = d.pixels(self.program.main, (2, 0, 7, h))
        bands, start, dark_before = [], 0, False
        for row in range(h):
            line = column[row * 28:(row + 1) * 28]
            dark = any(line[i] < 100 and line[i + 1] < 100 and line[i + 2] < 100 for i in range(0, len(line), 4))
            if dark and not dark_before:
                start = row
            if dark_before and not dark and row - start >= 4:
                bands.append((start, row))
            dark_before = dark
        # The titles' band first, then the "1".
        return bands

    def test_an_unchanged_save_keeps_the_record(self):
        d = self.desktop
        self.program.start()
        a = self.open_log_a()
        self.log_qso(a, "JA1EDT", 1)
        before = self.raw()
        self.assertTrue(before[0]["DATE"].strip() if "DATE" in before[0] else list(before[0].values())[1].strip())
        self.assertEqual(self.program.quit(), 0)

        self.program.start()
        for n in range(3):
            # The first row of the grid, by a double click.
            x, y, w, h = d.client(self.program.main)
            d.focus(self.program.main)
            d.run(["xdotool", "mousemove", "--sync", str(x + 60), str(y + self.first_row_middle()), "click",
                   "--repeat", "2", "1"])
            edit = d.window(EDIT)
            d.focus(edit)
            written = os.stat(self.program.data + ".qdb").st_mtime_ns
            d.key("alt+s")
            # A question may come; its default answer writes.
            wait_until("the save done", lambda: self.save_done(edit))
            self.assertNotEqual(os.stat(self.program.data + ".qdb").st_mtime_ns, written, "the record was written")
            self.assertEqual(self.raw(), before, "save %d changed the record" % (n + 1))
        self.assertEqual(self.program.quit(), 0)
        self.assertEqual(self.raw(), before)

    def save_done(self, edit):
        d = self.desktop
        others = [w for w in d.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.process.pid)],
                                   check=False).split() if int(w) not in (self.program.main, edit)]
        for w in others:
            x, y, cw, ch = d.client(int(w))
            if ch > 60:  # a message box, not the clock
                d.key("Return", wid=int(w))
                return False
        if d.windows(EDIT):
            d.focus(edit)
            d.key("alt+F4")  # the window manager's close
            return False
        return True


if __name__ == "__main__":
    unittest.main()

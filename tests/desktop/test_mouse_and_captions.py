# The menus worked by the mouse (a click on the menu bar, a click on an
# item), F2's clear in LOG A and its undo by a double click on Clear, and a
# dialog of Qt's own titled in Japanese on the desktop.
import subprocess
import unittest

from desktop import LOG_A, DesktopCase, wait_until

FONT_DIALOG = "^フォントの選択$"
AREA_OPTIONS = "^Wkd/Cfm一覧表示$"
MAIN = "^Vemox NUBRIX/Win "


def dark_runs(flags, gap):
    """(start, end) of the runs of true flags, runs closer than gap joined."""
    runs = []
    for i, dark in enumerate(flags):
        if not dark:
            continue
        if runs and i - runs[-1][1] <= gap:
            runs[-1][1] = i
        else:
            runs.append([i, i])
    return [tuple(r) for r in runs]


def is_dark(pixels, i, level):
    return (pixels[i] + pixels[i + 1] + pixels[i + 2]) < level * 3


class MouseAndCaptions(DesktopCase):
    def shown(self):
        out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.process.pid)],
                               check=False)
        return {int(w) for w in out.split()}

    def menu_captions(self):
        """Centres (x, y) on the screen of the menu bar's captions, found by their ink: the gaps
        between captions are wider than those between the characters of one."""
        d = self.desktop
        main = d.window(MAIN)
        x, y, w, h = d.client(main)
        strip = d.pixels(main, (0, 2, w, 14))
        columns = [any(is_dark(strip, (row * w + col) * 4, 110) for row in range(14)) for col in range(w)]
        return [(x + (a + b) // 2, y + 9) for a, b in dark_runs(columns, 7)]

    def popup(self, known):
        """The menu that a click opened: the program's new window."""
        return wait_until("a menu open", lambda: next(iter(self.shown() - known), None))

    def click_item(self, menu, top):
        """Clicks the menu's first item (top) or its last one."""
        d = self.desktop
        x, y, w, h = d.client(menu)
        d.click(x + w // 2, y + 12 if top else y + h - 12)

    def test_menus_by_the_mouse(self):
        d = self.desktop
        self.program.start()
        d.focus(self.program.main)

        def six():
            # ファイル, 検索, 表示, the data's menu, オプション, ヘルプ; the window may still be
            # in the manager's hands (mapped anew) for a moment after it starts.
            try:
                found = self.menu_captions()
            except (subprocess.CalledProcessError, AssertionError):
                return None
            return found if len(found) == 6 else None
        captions = wait_until("the menu bar's six captions", six)
        # The data's menu lists LOG-[A] to LOG-[F]; the first item opens LOG A.
        known = self.shown()
        d.click(*captions[3])
        menu = self.popup(known)
        self.click_item(menu, top=True)
        a = d.window(LOG_A)
        wait_until("LOG A active", lambda: d.active() == a)
        # The file menu's last item ends the program.
        d.focus(self.program.main)
        known = self.shown()
        d.click(*captions[0])
        menu = self.popup(known)
        self.click_item(menu, top=False)
        self.assertEqual(self.program.wait(), 0)

    def clear_button(self, wid):
        """The centre of LOG A's Clear button: the right-hand column holds Clear, NextLOG and Save
        one above the other; each button's top and bottom edges are dark lines right across the
        column, where a caption's strokes are not."""
        d = self.desktop
        x, y, w, h = d.client(wid)
        band = d.pixels(wid, (w - 40, 0, 30, h))
        lines = [all(is_dark(band, (row * 30 + col) * 4, 200) for col in range(30)) for row in range(h)]
        edges = dark_runs(lines, 1)
        self.assertGreaterEqual(len(edges), 6, edges)
        top, bottom = edges[-6][1], edges[-5][0]
        return x + w - 25, y + (top + bottom) // 2

    def test_f2_clears_and_a_double_click_on_clear_undoes(self):
        d = self.desktop
        self.program.start()
        a = self.open_log_a()
        self.typed_and_seen(a, "JA1UND")
        d.key("Return")
        wait_until("the lookup done", lambda: "JA1UND" in d.title(a))
        d.key("Return")
        self.typed_and_seen(a, "57")
        d.key("F2")
        wait_until("LOG A cleared", lambda: "JA1UND" not in d.title(a))
        before = d.pixels(a)
        cx, cy = self.clear_button(a)
        d.run(["xdotool", "mousemove", "--sync", str(cx), str(cy), "click", "--repeat", "2", "--delay", "60", "1"])
        d.changed(a, before)
        # The entry is back: saving writes it whole.
        d.focus(a)
        d.key("alt+s")
        d.window("^JA1UND$")
        d.key("Return")
        d.gone("^JA1UND$")
        wait_until("the QSO in the file", lambda: len(self.rows()) == 1)
        row = list(self.rows()[0].values())
        self.assertEqual(row[0].strip(), "JA1UND")
        self.assertTrue(any("57" in str(v) for v in row[1:]), "His RST as typed before the clear: %r" % row)
        wait_until("LOG A cleared", lambda: "JA1UND" not in d.title(a))
        self.assertEqual(self.program.quit(), 0)

    def test_a_dialog_of_qts_own_is_titled_in_japanese(self):
        d = self.desktop
        self.program.start()
        d.focus(self.program.main)
        d.key("alt+v")
        d.key("k")
        options = d.window(AREA_OPTIONS)
        d.focus(options)
        d.key("alt+f")
        # Qt's font dialog, titled by Qt itself: its Japanese title is Qt's translation at work.
        font = d.window(FONT_DIALOG)
        self.assertEqual(d.title(font), "フォントの選択")
        d.focus(font)
        d.key("Escape")
        d.gone(FONT_DIALOG)
        d.focus(options)
        d.key("Escape")
        d.gone(AREA_OPTIONS)
        self.assertEqual(self.program.quit(), 0)


if __name__ == "__main__":
    unittest.main()

# LOG A's commands on the desktop: its window menu by a right click (the
# clear item by its mnemonic), an area code picked with Code + Down from the
# test master and a DX entity with F5, into Code and QTH, saved and read
# back from the file.
import os
import re
import subprocess
import unittest

from desktop import DesktopCase, wait_until

CODE_ENTRY = "^コード入力"


class InputCommands(DesktopCase):
    def fill_master(self):
        """The test master (national area list, country file) in the program's log."""
        shared = os.environ.get("NUBRIX_SHARED_DATA", "")
        tool = os.environ.get("NUBRIX_TEST_MASTER", "")
        areas = os.path.join(shared, "jcc-jcg-ku.txt")
        cty = os.path.join(shared, "CTY.DAT")
        if not (os.path.exists(tool) and os.path.exists(areas) and os.path.exists(cty)):
            self.skipTest("make_test_master or the shared area list is missing")
        subprocess.run([tool, self.program.data + ".MST", areas, cty], check=True, stdout=subprocess.DEVNULL)

    def test_window_menu_and_area_code_pick(self):
        d = self.desktop
        self.fill_master()
        self.program.start()
        a = self.open_log_a()
        d.focus(a)
        self.typed_and_seen(a, "JA1XYZ")
        d.key("Return")
        wait_until("the lookup done", lambda: "JA1XYZ" in d.title(a))

        # The window menu by a right click on the window beside the items.
        x, y, w, h = d.client(a)
        known = {self.program.main, a}
        known.update(self.popup_windows(known))  # the clock and what else is up
        d.click(x + w - 8, y + h - 8, button=3)
        menu = wait_until("the window menu", lambda: (self.popup_windows(known) or [0])[0])
        # Two items share the mnemonic B: the key selects the first, Return runs it.
        d.key("b")  # 入力バッファクリア(&B)
        d.key("Return")
        wait_until("the menu gone", lambda: menu not in self.popup_windows(known))
        wait_until("LOG A cleared", lambda: "JA1XYZ" not in d.title(a))

        # A QSO whose area code comes from the entry dialog: Code, then Down.
        self.typed_and_seen(a, "JA1XYZ")
        d.key("Return")
        wait_until("the lookup done", lambda: "JA1XYZ" in d.title(a))
        d.key("alt+e")  # the Code button: the Code item
        self.typed_and_seen(a, "1002")
        d.key("Down")
        entry = d.window(CODE_ENTRY)
        d.focus(entry)
        d.key("Return")
        d.gone(CODE_ENTRY)
        d.focus(a)
        d.key("alt+s")
        d.window("^JA1XYZ$")
        d.key("Return")
        d.gone("^JA1XYZ$")
        wait_until("the QSO in the file", lambda: len(self.rows()) == 1)
        row = [str(v).strip() for v in self.rows()[0].values()]
        self.assertIn("JA1XYZ", row)
        codes = [v for v in row if v.startswith("1002")]
        self.assertTrue(codes, "the picked code is stored: %r" % row)
        wait_until("LOG A cleared", lambda: "JA1XYZ" not in d.title(a))

        # F5: a DX entity by its prefix, into Code and QTH.
        self.typed_and_seen(a, "W1AW")
        d.key("Return")
        wait_until("the lookup done", lambda: "W1AW" in d.title(a))
        d.key("F5")
        entry = d.window("^DXCC Entity")
        d.focus(entry)
        self.typed_and_seen(entry, "K")
        before = d.pixels(entry)
        d.key("Return")  # the entities of the prefix
        d.changed(entry, before)
        d.key("Return")  # the first of them
        d.gone("^DXCC Entity")
        d.focus(a)
        d.key("alt+s")
        d.window("^W1AW$")
        d.key("Return")
        d.gone("^W1AW$")
        wait_until("the DX QSO in the file", lambda: len(self.rows()) == 2)
        row = [str(v).strip() for v in self.rows()[1].values()]
        self.assertTrue([v for v in row if re.match(r"^\d{3}[A-Z]$", v)], "a DX entity's code: %r" % row)
        self.assertIn("United States", row, "the entity of prefix K in QTH")
        wait_until("LOG A cleared", lambda: "W1AW" not in d.title(a))
        self.assertEqual(self.program.quit(), 0)


if __name__ == "__main__":
    unittest.main()

# The counts by call area and the three data maintenance windows, each
# reached from the menus by keys on a log written before the start and used
# as the operator uses it; the results read back from what the program
# writes: its spreadsheet export, the QSO table by dbfread, QsoError.txt.
import os
import subprocess
import unittest
from urllib.parse import unquote, urlparse

from dbfread import DBF

from desktop import DesktopCase, wait_until

COUNTS = "^エリア別交信件数"
WIDTHS = "^データ項目の幅変更$"
REPLACE = "^文字列の一括置換$"
CHECKER = "^QSOデータチェッカー$"

# What the shell is asked to open is noted, never opened.
OPENER = """#!/usr/bin/python3
import shutil, sys, urllib.parse
path = urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path)
shutil.copy(path, "%(tmp)s/opened.copy" + path[path.rfind("."):])
with open("%(tmp)s/opened", "a") as f:
    f.write(sys.argv[1] + "\\n")
"""


def qso(call, date, time, code, freq, mode, name="", qth="", remarks="", his="599", my="599", qsl="J  "):
    return "\t".join((call, date, time, code, freq, mode, name, qth, remarks, his, my, qsl))


class MaintenanceWindows(DesktopCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        d = cls.desktop
        bin_dir = os.path.join(d.tmp, "bin")
        os.makedirs(bin_dir)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write(OPENER % {"tmp": d.tmp})
        os.chmod(opener, 0o755)
        d.env["PATH"] = bin_dir + os.pathsep + d.env.get("PATH", "")
        d.env["TMPDIR"] = os.path.join(d.tmp, "temp")
        os.makedirs(d.env["TMPDIR"])

    def setUp(self):
        super().setUp()
        for name in ("opened", "opened.copy.xlsx"):
            if os.path.exists(os.path.join(self.desktop.tmp, name)):
                os.remove(os.path.join(self.desktop.tmp, name))

    def opened(self):
        """The paths the program handed to the shell so far."""
        path = os.path.join(self.desktop.tmp, "opened")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [unquote(urlparse(line.strip()).path) for line in f if line.strip()]

    def write_log(self, qsos):
        """The log of the given QSO lines, written through the engine before the start."""
        listing = os.path.join(self.program.folder, "qsos.txt")
        with open(listing, "w", encoding="cp932", newline="\r\n") as f:
            f.write("\n".join(qsos) + "\n")
        subprocess.run([os.environ["NUBRIX_TEST_LOG"], self.program.data + ".MST", listing], check=True,
                       stdout=subprocess.DEVNULL)
        os.remove(listing)

    def table(self):
        return DBF(self.program.data + ".qdb", encoding="cp932")

    def message_box(self, known, title):
        """The program's next window named title that is not one of known, focused."""
        d = self.desktop

        def probe():
            for w in d.windows(title):
                if w not in known:
                    return w
            return None
        box = wait_until("a message box", probe, timeout=60)
        d.focus(box)
        return box

    def maintenance(self, key, title):
        """An item of the options menu's data maintenance submenu, by its key; the window focused."""
        d = self.desktop
        d.focus(self.program.main)
        d.key("alt+o")
        d.key("d")
        d.key(key)
        w = d.window(title)
        d.focus(w)
        return w

    def test_counts_by_call_area_counted_again_and_exported(self):
        d = self.desktop
        self.write_log([
            qso("JA1AAA", "26/01/02", "10:00J", "1001", "7.026", "CW"),
            qso("JA1AAA", "26/01/02", "10:05J", "1001", "7.026", "CW"),
            qso("JA2BBB", "26/01/02", "10:10J", "2001", "14.074", "FT8"),
            qso("JA1CCC", "26/01/02", "10:15J", "1002", "7.026", "CW"),
            qso("JA3DDD", "26/01/02", "10:20J", "2501", "7.026", "CW"),
        ])
        main = self.program.start()
        d.focus(main)
        d.key("alt+v")
        d.key("e")
        counts = d.window("^エリア別交信件数（全交信局数は 4局）$")
        d.focus(counts)
        # From the grid by Tab: records 3 on, CW alone, counted again by the button.
        d.key("Tab")
        d.key("ctrl+a")
        d.type("3")
        d.key("Tab", "Tab")
        d.type("cw")
        d.key("Tab")
        d.key("space")
        d.window("^エリア別交信件数（全交信局数は 3局）$")
        # Back into the grid; its pop-up menu from the keyboard: the table as a spreadsheet.
        d.key("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")
        known = set(self.popup_windows(set()))
        d.key("Menu")
        wait_until("the pop-up menu", lambda: self.popup_windows(known))
        d.key("e")
        wait_until("the export handed to the shell", self.opened)
        from openpyxl import load_workbook
        sheet = load_workbook(os.path.join(d.tmp, "opened.copy.xlsx")).active
        rows = [[("" if v is None else str(v)) for v in row] for row in sheet.iter_rows(values_only=True)]
        self.assertEqual(rows[0], ["", "１", "２", "３", "４", "５", "６", "７", "８", "９", "φ", "DX", "計"])
        self.assertEqual(len(rows), 19)
        want = {"7M": ["1", "", "1"] + [""] * 8 + ["2"], "計": ["1", "", "1"] + [""] * 8 + ["2"]}
        for row in rows[1:]:
            self.assertEqual(row[1:], want.get(row[0], [""] * 12), "the row of %s" % row[0])

        d.focus(counts)
        d.key("Escape")
        d.gone(COUNTS)
        self.assertEqual(self.program.quit(), 0)
        kept = self.program.settings()["EriaWin"]
        self.assertEqual((kept["Rec"], kept["Mode"]), ("3", "CW"))

    def test_counts_of_a_longer_log_on_the_windows_threads(self):
        # 3,000 QSOs: several reads, so the window's threads count them and
        # merge their stations; 1,200 stations, each in the area of its call.
        d = self.desktop
        qsos, want = [], {}
        for i in range(3000):
            k = i % 1200
            area = 1 + k % 9
            call = "JA%d%s" % (area, "".join(chr(65 + (k // 26 ** j) % 26) for j in range(3)))
            freq = "7.026" if i % 2 else "14.074"
            qsos.append(qso(call, "26/01/02", "10:00J", "1001", freq, "CW"))
            want[area] = want.get(area, 0) + 1
        self.write_log(qsos)
        main = self.program.start()
        d.focus(main)
        d.key("alt+v")
        d.key("e")
        counts = d.window("^エリア別交信件数（全交信局数は 1,200局）$")
        d.focus(counts)
        known = set(self.popup_windows(set()))
        d.key("Menu")
        wait_until("the pop-up menu", lambda: self.popup_windows(known))
        d.key("e")
        wait_until("the export handed to the shell", self.opened)
        from openpyxl import load_workbook
        sheet = load_workbook(os.path.join(d.tmp, "opened.copy.xlsx")).active
        rows = {str(row[0]): [("" if v is None else str(v)) for v in row[1:]]
                for row in sheet.iter_rows(values_only=True)}
        self.assertEqual(rows["計"], [str(want[a]) for a in range(1, 10)] + ["", "", "3000"])
        self.assertEqual(rows["7M"][-1], "1500")
        self.assertEqual(rows["14M"][-1], "1500")
        d.focus(counts)
        d.key("Escape")
        d.gone(COUNTS)
        self.assertEqual(self.program.quit(), 0)

    def test_a_wider_name_field_and_the_program_started_again(self):
        d = self.desktop
        names = ["山田太郎", "ﾀﾅｶ", "Suzuki Ichi"]
        self.write_log([qso("JA1AA%s" % chr(65 + i), "26/01/02", "10:0%dJ" % i, "1001", "7.026", "CW", name=n)
                        for i, n in enumerate(names)])
        widths = {f.name: f.length for f in self.table().fields}
        self.program.start()
        form = self.maintenance("w", WIDTHS)
        # His, My, Freq, Mode, then Name: 12 -> 20; then on to the start button.
        d.key("Tab", "Tab", "Tab", "Tab")
        d.key("ctrl+a")
        d.type("20")
        d.key("Tab", "Tab", "Tab", "Tab")
        d.key("space")
        known = {self.program.main, form}
        ask = self.message_box(known, WIDTHS)
        d.key("alt+y")
        known.add(ask)
        # OK is not the default of the second question.
        ask = self.message_box(known, WIDTHS)
        d.key("Tab")
        d.key("space")
        known.add(ask)
        self.message_box(known, WIDTHS)
        d.key("Return")
        # The program ends as its message says.
        wait_until("the program ended", lambda: self.program.process.poll() is not None)
        self.assertEqual(self.program.wait(), 0)

        table = self.table()
        self.assertEqual([r["NAME"].rstrip() for r in table], names)
        self.assertEqual({f.name: f.length for f in table.fields}, dict(widths, NAME=20))
        self.program.start()
        self.assertEqual(self.program.quit(), 0)
        self.assertEqual(len(list(self.table())), 3)

    def test_a_text_replaced_in_remarks1(self):
        d = self.desktop
        remarks = ["rig 100W rig", "ant dipole", "rig 50W"]
        self.write_log([qso("JA1AA%s" % chr(65 + i), "26/01/02", "10:0%dJ" % i, "1001", "7.026", "CW", remarks=r)
                        for i, r in enumerate(remarks)])
        self.program.start()
        form = self.maintenance("c", REPLACE)
        d.type("rig")
        d.key("Tab")
        d.type("Radio")
        # Records 1 to 2, then the fields: Freq (the first), then Remarks１.
        d.key("Tab", "Tab")
        d.key("ctrl+a")
        d.type("2")
        d.key("Tab")
        d.key("Down", "Right", "Right")
        d.key("alt+g")
        known = {self.program.main, form}
        # The question bears the text sought as its caption, the count's message the new text.
        ask = self.message_box(known, "^rig$")
        d.key("alt+y")
        self.message_box(known | {ask}, "^Radio$")
        d.key("Return")
        d.gone("^Radio$")
        d.focus(form)
        d.key("Escape")
        d.gone(REPLACE)
        # The first one of a field only, in the range only.
        self.assertEqual([r["REMARKS1"].rstrip() for r in self.table()], ["Radio 100W rig", "ant dipole", "rig 50W"])
        self.assertEqual(self.program.quit(), 0)
        self.assertEqual(self.program.settings()["Config"]["Replace"], "1,6,0")

    def test_the_checker_reports_a_qso_out_of_order(self):
        d = self.desktop
        self.write_log([
            qso("JA1AAA", "26/01/02", "12:00J", "1001", "7.026", "CW"),
            qso("JA1BBB", "26/01/02", "11:00J", "1001", "7.026", "CW"),
            qso("JA1CCC", "26/01/02", "13:00J", "1001", "7.026", "CW"),
        ])
        self.program.start()
        report = os.path.join(self.program.folder, "QsoError.txt")
        want = ["※以下、必ずしも間違いではありませんので、よくご確認ください。", "", "No.1\t日付・時間順でない", ""]
        # Twice in one opening of the window (its threads kept between the
        # runs), then once more after it was closed and opened again.
        for runs in (1, 2, 3):
            if runs != 2:
                form = self.maintenance("q", CHECKER)
            else:
                os.remove(report)
                d.focus(form)
            d.key("alt+g")
            wait_until("the report handed to the shell", lambda: self.opened().count(report) == runs)
            with open(report, encoding="cp932", newline="") as f:
                self.assertEqual(f.read().split("\r\n"), want, runs)
            if runs != 1:
                d.focus(form)
                d.key("Escape")
                d.gone(CHECKER)
        self.assertEqual(self.program.quit(), 0)
        # No box ticked at first: the date and time checked, and its box kept.
        self.assertEqual(self.program.settings()["Config"]["Check"], "2,1")

    def test_the_checker_finds_nothing_in_a_clean_log(self):
        d = self.desktop
        self.write_log([qso("JA1AA%s" % chr(65 + i), "26/01/02", "1%d:00J" % i, "1001", "7.026", "CW")
                        for i in range(3)])
        self.program.start()
        form = self.maintenance("q", CHECKER)
        d.key("alt+g")
        # The message bears the data's path as its caption.
        self.message_box({self.program.main, form}, "/NUBRIX\\.qdb$")
        d.key("Return")
        d.gone("/NUBRIX\\.qdb$")
        d.focus(form)
        d.key("Escape")
        d.gone(CHECKER)
        self.assertEqual(self.program.quit(), 0)
        self.assertFalse(os.path.exists(os.path.join(self.program.folder, "QsoError.txt")))
        self.assertEqual(self.opened(), [])


if __name__ == "__main__":
    unittest.main()

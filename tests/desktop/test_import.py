# The import window reached from the options menu of the real program: a
# CSV file merged into the log and the program ending as it says; what a cut
# tool run left beside the data goes at the next start.
import os
import unittest

from desktop import DesktopCase, wait_until


class Import(DesktopCase):
    def box(self, title):
        """The window whose title matches title, focused."""
        d = self.desktop
        w = d.window(title, timeout=60)
        d.focus(w)
        return w

    def test_csv_merged_from_the_menu(self):
        d = self.desktop
        folder = self.program.folder
        csv = os.path.join(folder, "merge.csv")
        with open(csv, "w", encoding="cp932", newline="") as f:
            f.write("JA1CSV,2024/5/6,9:05,599,599,7.025,CW,1001,,,東京\r\n")
            f.write("JA2CSV,2024/5/6,0910,599,599,7.025,CW\r\n")
        # CSV chosen (radio 3) and the folder of the file, as the window keeps them.
        with open(self.program.ini, "w", encoding="cp932", newline="") as f:
            f.write("[Ketugo]\r\nXY=80,80,3\r\nDir=%s\r\n" % folder)
        # What a cut run of a tool left beside the data goes at the start.
        self.program.start()
        for name in ("NUBRIX.qdb.$im", "NUBRIX.$bk", "NUBRIX.qdb.$rp"):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"left by a cut run")
        self.program.quit()
        self.program.start()
        self.assertFalse([n for n in os.listdir(folder) if "$" in n])
        a = self.open_log_a()
        self.log_qso(a, "JA1OLD", 1)

        d.focus(self.program.main)
        d.key("alt+o")
        d.key("d")
        d.key("i")
        self.box("^データのインポート$")
        d.key("alt+o")
        self.box("^結合するデータ$")
        d.type("merge.csv")
        d.key("Return")
        # The confirmation carries the file's path as its caption; Yes.
        self.box("merge\\.csv$")
        d.key("alt+y")
        self.box("^Vemox NUBRIX/Win$")
        d.key("Return")
        self.assertEqual(self.program.wait(), 0)

        calls = [r["CALL"].strip() for r in self.rows()]
        self.assertEqual(calls, ["JA1OLD", "JA1CSV", "JA2CSV"])
        self.assertEqual(self.rows()[1]["NAME"].strip(), "東京")
        self.assertFalse([n for n in os.listdir(folder) if "$" in n])


if __name__ == "__main__":
    unittest.main()

# The Wkd/Cfm area list from the view menu of the real program over the test
# master: the options dialog, the not-worked cities listed and written to
# WkdList.csv after the list is shown, and the options kept.
import csv
import os
import re
import shutil
import subprocess
import unittest

from desktop import DesktopCase, wait_until

OPTIONS = "^Wkd/Cfm一覧表示$"
NOT_WORKED = "^未交信地域一覧（[0-9]+）$"


class AreaList(DesktopCase):
    def message_box(self, known):
        """The program's next window taller than the clock that is not one of known."""
        d = self.desktop

        def probe():
            out = d.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.process.pid)], check=False)
            for w in (int(w) for w in out.split()):
                if w not in known and d.client(w)[3] > 60:
                    return w
            return None
        return wait_until("a message box", probe, timeout=60)

    def with_test_master(self, settings=""):
        """The data made by a first start, then filled with the test master."""
        self.program.start()
        self.assertEqual(self.program.quit(), 0)
        shared = os.environ["NUBRIX_SHARED_DATA"]
        subprocess.run([os.environ["NUBRIX_TEST_MASTER"], self.program.data + ".MST",
                        os.path.join(shared, "jcc-jcg-ku.txt"), os.path.join(shared, "CTY.DAT")], check=True,
                       stdout=subprocess.DEVNULL)
        if settings:
            with open(self.program.ini, "a", encoding="cp932", newline="") as f:
                f.write(settings)

    def not_worked_list(self):
        """The options from the view menu, then the not-worked cities (the default class);
        returns the options, the list and the question asked after it was built."""
        d = self.desktop
        main = self.program.start()
        d.focus(main)
        d.key("alt+v")
        d.key("k")
        options = d.window(OPTIONS)
        d.focus(options)
        d.key("alt+q")
        listed = d.window(NOT_WORKED)
        ask = self.message_box({main, options, listed})
        return options, listed, ask

    def test_not_worked_cities_listed_and_written(self):
        d = self.desktop
        self.with_test_master()
        options, listed, ask = self.not_worked_list()
        main = self.program.main
        listed = [listed]
        count = int(re.search("（([0-9]+)）", d.title(listed[0])).group(1))
        self.assertGreater(count, 700)
        d.focus(ask)
        d.key("Return")  # Yes
        done = self.message_box({main, options, ask, listed[0]})
        d.focus(done)
        d.key("Return")
        written = os.path.join(self.program.folder, "WkdList.csv")
        with open(written, encoding="cp932", newline="") as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0][:4], ["No", "Code", "ＱＴＨ", "Flag"])
        self.assertEqual(len(rows), count + 1)
        self.assertIn("1002", [r[1] for r in rows])

        d.focus(listed[0])
        d.key("Escape")
        d.gone(NOT_WORKED)
        d.focus(options)
        d.key("Escape")
        d.gone(OPTIONS)
        self.assertEqual(self.program.quit(), 0)
        kept = self.program.settings().get("WkdCfmList", {})
        self.assertEqual(kept.get("IsJcc"), "2")
        self.assertTrue(kept.get("Window"))
        self.assertEqual(kept.get("OutName"), written)

    def test_printed_without_a_printer_to_a_pdf_beside_the_data(self):
        d = self.desktop
        if shutil.which("lpstat") and ":" in subprocess.run(["lpstat", "-d"], capture_output=True, text=True).stdout:
            self.skipTest("a default printer is set up here")
        self.with_test_master("[WkdCfmList]\r\nIsPrint=1\r\n")
        options, listed, ask = self.not_worked_list()
        d.focus(ask)
        d.key("Return")  # Yes
        pdf = os.path.join(self.program.folder, "WkdList.pdf")
        # Whole once the writer has put the trailer at its end; the list ignores Esc while it prints.
        def printed():
            if not os.path.exists(pdf):
                return False
            with open(pdf, "rb") as f:
                return b"%%EOF" in f.read()[-32:]

        wait_until("the list printed", printed, timeout=60)
        d.focus(listed)
        d.key("Escape")
        d.gone(NOT_WORKED)
        d.focus(options)
        d.key("Escape")
        d.gone(OPTIONS)
        self.assertEqual(self.program.quit(), 0)
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout
        self.assertIn("1002", text)
        self.assertGreater(text.count("\f"), 10)  # hundreds of cities over many pages


if __name__ == "__main__":
    unittest.main()

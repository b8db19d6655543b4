# The Wkd/Cfm area list from the view menu of the real program over the test
# master: the options dialog, the not-worked cities listed and written to
# WkdList.csv after the list is shown, and the options kept.
import csv
import os
import re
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

    def test_not_worked_cities_listed_and_written(self):
        d = self.desktop
        build = os.environ["NUBRIX_BUILD_DIR"]
        subprocess.run(["cmake", "--build", build, "--target", "make_test_master"], check=True,
                       stdout=subprocess.DEVNULL)
        # The data made by a first start, then filled with the test master.
        self.program.start()
        self.assertEqual(self.program.quit(), 0)
        shared = os.environ["NUBRIX_SHARED_DATA"]
        subprocess.run([os.path.join(build, "bench", "make_test_master"), self.program.data + ".MST",
                        os.path.join(shared, "jcc-jcg-ku.txt"), os.path.join(shared, "CTY.DAT")], check=True,
                       stdout=subprocess.DEVNULL)

        main = self.program.start()
        d.focus(main)
        d.key("alt+v")
        d.key("k")
        options = d.window(OPTIONS)
        d.focus(options)
        d.key("alt+q")  # the not-worked list; the city class is the default
        # Built, then put out at once: asked first, then done.
        listed = [d.window(NOT_WORKED)]
        ask = self.message_box({main, options, listed[0]})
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


if __name__ == "__main__":
    unittest.main()

# LOG A and B opened from both menus, QSOs logged by typing with every key
# seen on the screen, F2's clear, the clock beside the active window.
import unittest

from desktop import LOG_A, DesktopCase, wait_until

LOG_B = "ＬＯＧ-\\[Ｂ\\]"
MAIN = "^Vemox NUBRIX/Win "


class Logging(DesktopCase):
    def test_log_windows_open_from_both_menus(self):
        d = self.desktop
        self.program.start()
        a = self.open_log_a()
        self.assertEqual(d.active(), a, "LOG A takes the keyboard")
        # The other menu, LOG B: "使用データ" shows the data's name.
        d.focus(self.program.main)
        d.key("alt+d")
        d.key("b")
        b = d.window(LOG_B)
        wait_until("LOG B active", lambda: d.active() == b)
        # The clock rides on the active input window's caption, at its right end.
        fb = d.frame(b)

        def clock_on(frame):
            for w in d.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.process.pid)],
                           check=False).split():
                x, y, cw, ch = d.client(int(w))
                if ch < 40 and cw < 200 and frame[0] < x < frame[0] + frame[2] and frame[1] <= y < frame[1] + 40:
                    return int(w)
            return 0

        clock = wait_until("the clock on LOG B", lambda: clock_on(fb))

        # Drawn on top: its own colour, not the caption under it.
        def blue(pixels):
            px = [pixels[i:i + 4] for i in range(0, len(pixels), 4)]
            return sum(1 for p in px if p[0] > p[2] + 40) * 2 > len(px)  # B, G, R: more blue than red

        wait_until("the clock painted", lambda: blue(d.pixels(clock)), timeout=5)
        d.focus(a)
        fa = d.frame(a)
        wait_until("the clock on LOG A", lambda: clock_on(fa))
        self.assertEqual(self.program.quit(), 0)

    def test_qsos_typed_are_seen_and_saved(self):
        d = self.desktop
        self.program.start()
        a = self.open_log_a()
        calls = ["JA1AAA", "JA2BBB", "JR3CCC", "7K3DDD", "JH4EEE"]
        for n, call in enumerate(calls):
            self.log_qso(a, call, n + 1)
        self.assertEqual([list(r.values())[0].strip() for r in self.rows()], calls)
        self.assertTrue(all(r for r in self.rows()))
        self.assertEqual(self.program.quit(), 0)

    def test_earlier_qsos_come_up_beside_log_a(self):
        # The list made and painted aside at the start comes up on the screen
        # at the first lookup that finds QSOs, and LOG A keeps the keyboard.
        d = self.desktop
        self.program.start()
        a = self.open_log_a()
        self.log_qso(a, "JA1AAA", 1)
        self.typed_and_seen(a, "JA1AAA")
        d.key("Return")
        d.window("^JA1AAA局との交信")
        wait_until("LOG A active", lambda: d.active() == a)
        # The list may cover LOG A: the keys are proved by what is saved,
        # the report typed as for the first QSO.
        d.key("Return")
        d.type("57")
        d.key("alt+s")
        d.window("^JA1AAA$")
        d.key("Return")
        d.gone("^JA1AAA$")
        wait_until("QSO 2 in the file", lambda: len(self.rows()) == 2)
        # The record is written before LOG A clears: a quit in between is
        # rightly asked about the entry still shown.
        wait_until("LOG A cleared", lambda: "JA1AAA" not in d.title(a))
        first, second = self.rows()
        typed = [k for k, v in first.items() if "57" in str(v)]
        self.assertTrue(typed)
        self.assertEqual([second[k] for k in typed], [first[k] for k in typed])
        self.assertEqual(self.program.quit(), 0)


if __name__ == "__main__":
    unittest.main()

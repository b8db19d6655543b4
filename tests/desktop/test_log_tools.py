# The call memo reached from LOG A by its key (F4, the pop-up menu's
# "コールサイン・メモ"): a callsign typed into the memo lands in LOG A. The
# index list from the main window's callsign search, through the edit
# window's List button, paged and closed by keyboard.
import unittest

from desktop import DesktopCase, wait_until

MEMO = "^コールサイン・メモ$"
EDIT = "^データの表示＆修正"
INDEX = "^コールサイン順一覧$"


class LogTools(DesktopCase):
    def test_the_call_memo_fills_log_a(self):
        d = self.desktop
        self.program.start()
        a = self.open_log_a()
        d.focus(a)
        d.key("F4")
        memo = d.window(MEMO)
        d.focus(memo)
        d.type("ja1mmo")
        d.key("Return")
        d.gone(MEMO)
        d.focus(a)
        d.key("Return")
        wait_until("the memo's callsign looked up in LOG A", lambda: "JA1MMO" in d.title(a))
        # Nothing unsaved is left to ask about at the end (F2 clears LOG A).
        d.key("F2")
        wait_until("LOG A cleared", lambda: "JA1MMO" not in d.title(a))
        self.assertEqual(self.program.quit(), 0)

    def test_the_index_list_pages_from_the_callsign_search(self):
        d = self.desktop
        main = self.program.start()
        a = self.open_log_a()
        d.focus(a)
        # Two QSOs: nine rows on, the other one heads the list.
        self.log_qso(a, "JA1AAA", 1)
        self.log_qso(a, "JA1BBB", 2)
        d.focus(main)
        d.key("alt+s")
        d.key("c")
        ask = d.window("^コールサイン検索$")
        d.focus(ask)
        d.type("JA1AAA")
        d.key("Return")
        edit = d.window(EDIT)
        d.focus(edit)
        d.key("alt+i")
        index = d.window(INDEX)
        d.focus(index)
        fx, fy, fw, fh = d.frame(index)
        before = d.pixels(index)
        d.key("Next")
        d.changed(index, before)
        after = d.pixels(index)
        d.key("Prior")
        d.changed(index, after)
        d.key("Escape")
        d.gone(INDEX)
        d.focus(edit)
        d.key("Escape")
        d.gone(EDIT)
        self.assertEqual(self.program.quit(), 0)
        # The list kept its place and columns.
        stored = self.program.settings()["Config"]["List"].split(",")
        self.assertEqual(len(stored), 19)
        self.assertEqual([int(v) for v in stored[:3]], [fx, fy, fw])


if __name__ == "__main__":
    unittest.main()

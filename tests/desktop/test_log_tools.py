# The call memo reached from LOG A by its key (F4, the pop-up menu's
# "コールサイン・メモ"): a callsign typed into the memo lands in LOG A.
import unittest

from desktop import DesktopCase, wait_until

MEMO = "^コールサイン・メモ$"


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


if __name__ == "__main__":
    unittest.main()

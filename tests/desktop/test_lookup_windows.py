# The lookup windows reached as the operator reaches them: a station's memo
# opening when its callsign is entered and from the file menu, Ctrl+Enter on
# a half-heard suffix (a row chosen by its digit, or by the wheel and
# Enter), and the user-list viewer from the view menu handing a
# callsign to LOG A. Each window's picture goes to the build folder.
import os
import unittest

from desktop import DesktopCase, wait_until

SUFFIX = "^サフィックス・サーチ（ABC＝2件）$"
VIEWER = "^　2024\\.05 edition"


class LookupWindows(DesktopCase):
    def prepare(self):
        p = self.program
        self.memos = os.path.join(p.folder, "memos")
        os.makedirs(self.memos)
        users = os.path.join(p.folder, "UserList.usr")
        with open(users, "wb") as f:
            f.write(b"2024.05 edition\r\nJA1ABC\tJA1ABC\t1001\tTokyo\tnote\r\n"
                    b"JR2ABC\tJR2ABC\t2001\tNagoya\t\r\nJH3XYZ\tJH3XYZ\t2501\tKyoto\t\r\n")
        with open(p.ini, "w", encoding="cp932", newline="\r\n") as f:
            # The default options with KSet2 and KSet6: the call and area-code memo windows.
            f.write("[Kankyo]\nKSet=%d\nTxtPath=%s\nTxtPath2=%s\n[Config]\nLogUser_U=%s\n"
                    % (100823324 | (1 << 1) | (1 << 5), self.memos, self.memos, users))

    def shot(self, wid, name):
        folder = os.path.join(os.environ.get("NUBRIX_BUILD_DIR", self.desktop.tmp), "screenshots")
        os.makedirs(folder, exist_ok=True)
        self.desktop.run(["import", "-window", str(wid), os.path.join(folder, name + ".png")], check=False)

    def call_in(self, wid, call):
        """The Call field holds call: its lookup puts it into the caption."""
        d = self.desktop
        d.key("Return")
        wait_until("%s looked up" % call, lambda: call in d.title(wid))

    def test_memo_suffix_search_and_viewer(self):
        d = self.desktop
        self.prepare()
        self.program.start()
        a = self.open_log_a()
        self.log_qso(a, "JA1ABC", 1)

        # Entering a station with a memo opens it beside LOG A.
        with open(os.path.join(self.memos, "JA1ABC.txt"), "wb") as f:
            f.write("前回はCWで交信\r\n".encode("cp932"))
        d.focus(a)
        self.typed_and_seen(a, "JA1ABC")
        d.key("Return")
        memo = d.window("JA1ABC\\.txt$")
        self.shot(memo, "text_memo")
        # The file menu's memo item opens the active window's callsign.
        d.key("Escape", wid=a)
        d.focus(memo)
        d.key("alt+f")
        d.key("x")
        d.gone("JA1ABC\\.txt$")
        d.focus(self.program.main)
        d.key("alt+f")
        d.key("m")
        d.window("JA1ABC\\.txt$")
        self.assertEqual(open(os.path.join(self.memos, "JA1ABC.txt"), "rb").read(),
                         "前回はCWで交信\r\n".encode("cp932"), "a memo changes only by a save")

        # Ctrl+Enter on the heard suffix: the log's JA1ABC and the list's JR2ABC.
        d.focus(a)
        d.key("F2")
        self.typed_and_seen(a, "ABC")
        d.key("ctrl+Return")
        suffix = d.window(SUFFIX)
        self.shot(suffix, "suffix_search")
        d.key("2", wid=suffix)
        d.gone(SUFFIX)
        d.focus(a)
        self.call_in(a, "JR2ABC")
        # Again: the wheel over the list moves from the first row to the second.
        d.key("F2")
        self.typed_and_seen(a, "ABC")
        d.key("ctrl+Return")
        suffix = d.window(SUFFIX)
        x, y, w, h = d.client(suffix)
        d.click(x + w // 2, y + h // 2, button=5)
        d.key("Return")
        d.gone(SUFFIX)
        d.focus(a)
        self.call_in(a, "JR2ABC")

        # The user-list viewer from the view menu: the last row into LOG A.
        d.key("F2")
        d.focus(self.program.main)
        d.key("alt+v")
        d.key("u")
        viewer = d.window(VIEWER)
        self.shot(viewer, "user_list_viewer")
        d.focus(viewer)
        d.key("ctrl+End")
        d.key("F11")
        d.gone(VIEWER)
        d.focus(a)
        self.call_in(a, "JH3XYZ")
        self.program.kill()


if __name__ == "__main__":
    unittest.main()

# The CQ machine, the QSL image viewer and the QSL definition editor opened
# from the main window's menus on the real program.
import os
import subprocess
import unittest

from desktop import DesktopCase, wait_until

CQ = "^ＣＱマシーン$"


class QslTools(DesktopCase):
    def test_cq_machine_from_the_options_menu(self):
        d = self.desktop
        self.program.start()
        d.focus(self.program.main)
        d.key("alt+o")
        d.key("q")
        cq = d.window(CQ)
        self.assertEqual(d.active(), cq)
        self.assertEqual(self.program.quit(), 0)
        self.assertIn("PTT", self.program.settings().get("MPlay", {}))

    def test_image_viewer_from_the_file_menu(self):
        d = self.desktop
        picture = os.path.join(self.program.folder, "JA1ABC_1.jpg")
        subprocess.run(["convert", "-size", "300x200", "plasma:", picture], check=True)
        self.program.start()
        d.focus(self.program.main)
        d.key("alt+f")
        d.key("j")
        d.window("^JPEG画像の表示$")
        d.type(picture)
        d.key("Return")
        viewer = d.window("^JA1ABC_1\\.jpg \\(300x200\\)$")
        wait_until("the picture's size", lambda: d.client(viewer)[2:] == (300, 200))
        # Made wider by the window manager: the height follows the picture.
        d.run(["xdotool", "windowsize", str(viewer), "450", "200"])
        wait_until("the height by the aspect", lambda: d.client(viewer)[2:] == (450, 300))
        self.assertEqual(self.program.quit(), 0)

    def write_card(self):
        card = os.path.join(self.program.folder, "card.qsl")
        with open(card, "wb") as f:
            f.write("#Print 100, 100, \"!cp\"\r\n".encode("cp932"))
        # The QR library the print window binds, beside the program as installed.
        qr = os.path.join(os.environ["NUBRIX_BUILD_DIR"], "qrcode", "libZvkQRCode.so")
        os.symlink(qr, os.path.join(self.program.folder, "libZvkQRCode.so"))
        return card

    def open_editor(self, card):
        """The print window from the options menu, then its editor on card; both windows."""
        d = self.desktop
        d.focus(self.program.main)
        d.key("alt+o")
        d.key("p")
        form = d.window("^QSLカード印刷$")
        # The member list is not there: its box, under the same title, goes first.
        wait_until("the member box", lambda: len(d.windows("^QSLカード印刷$")) == 2)
        d.key("Return")
        wait_until("the member box gone", lambda: len(d.windows("^QSLカード印刷$")) == 1)
        form = d.window("^QSLカード印刷$")
        d.focus(form)
        d.key("alt+e")
        d.window("^QSL印刷定義ファイル$")
        d.type(card)
        d.key("Return")
        editor = d.window("^card\\.qsl$")
        d.focus(editor)
        return form, editor

    def test_definition_editor_from_the_print_window(self):
        d = self.desktop
        card = self.write_card()
        self.program.start()
        form, editor = self.open_editor(card)
        # A command from its menu goes in before the caret's line.
        d.key("alt+c")
        d.key("r")  # 四角形を描く(&R)
        # The text's pop-up menu (a right click): select all, copy, then
        # paste at the end.
        x, y, w, h = d.client(editor)
        known = set(self.popup_windows(set()))

        def popup(mnemonic):
            d.click(x + w // 2, y + h // 2, button=3)
            menu = wait_until("the pop-up menu", lambda: (self.popup_windows(known) or [0])[0])
            d.key(mnemonic)
            wait_until("the menu gone", lambda: menu not in self.popup_windows(known))

        popup("a")  # すべて選択(&A)
        popup("c")  # コピー(&C)
        d.key("ctrl+End")
        popup("p")  # 貼り付け(&P)
        frame = d.frame(editor)
        d.key("alt+f")
        d.key("x")
        # The save question, under the file's name: Yes.
        wait_until("the save question", lambda: len(d.windows("card\\.qsl$")) == 2)
        d.key("Return")
        d.gone("card\\.qsl$")
        once = "#LineR x1, y1, x2, y2\r\n#Print 100, 100, \"!cp\"\r\n".encode("cp932")
        with open(card, "rb") as f:
            self.assertEqual(f.read(), once * 2)
        d.focus(form)
        d.key("Escape")
        d.gone("^QSLカード印刷$")
        self.assertEqual(self.program.quit(), 0)
        # Where the editor was, for its next showing.
        self.assertEqual(self.program.settings()["QSL"]["wPos"], "%d,%d,%d,%d,0," % frame)


    def test_definition_editor_previews_the_record_asked_for(self):
        d = self.desktop
        card = self.write_card()
        self.program.start()
        a = self.open_log_a()
        d.focus(a)
        self.log_qso(a, "JA1AAA", 1)
        self.log_qso(a, "JA2BBB", 2)
        form, editor = self.open_editor(card)
        # The callsign's corner of the card, below the menu bar and clear
        # of the number box.
        corner = (0, 45, 200, 60)

        def drawn(before):
            """The corner once it differs from before and holds still."""
            d.changed(editor, before, corner)
            seen = [d.pixels(editor, corner)]

            def still():
                seen.append(d.pixels(editor, corner))
                return seen[-1] == seen[-2]
            wait_until("the card drawn", still)
            return seen[-1]

        before = d.pixels(editor, corner)
        d.key("F5")  # 印刷イメージ: the last QSO
        last = drawn(before)
        # By number: the first digit overwritten, then Enter.
        d.key("alt+b")
        d.key("Home")
        d.type("1")
        d.key("Return")
        first = drawn(last)
        # By the main window's callsign search, the record picked with Enter.
        d.key("alt+a")
        d.window("^コールサイン部分文字列検索$")
        d.type("JA2")
        d.key("Return")
        d.window("JA2.*1件")
        d.key("Return")
        wait_until("the picked record drawn", lambda: d.pixels(editor, corner) == last)
        self.assertNotEqual(first, last)
        d.key("Escape")  # the number box goes
        d.key("Escape")  # back to editing
        d.key("alt+f")
        d.key("x")
        d.gone("^card\\.qsl$")
        d.focus(form)
        d.key("Escape")
        d.gone("^QSLカード印刷$")
        self.assertEqual(self.program.quit(), 0)


if __name__ == "__main__":
    unittest.main()

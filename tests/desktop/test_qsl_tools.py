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

    def test_definition_editor_from_the_print_window(self):
        d = self.desktop
        card = os.path.join(self.program.folder, "card.qsl")
        with open(card, "wb") as f:
            f.write("#Print 100, 100, \"!cp\"\r\n".encode("cp932"))
        # The QR library the print window binds, beside the program as installed.
        qr = os.path.join(os.environ["NUBRIX_BUILD_DIR"], "qrcode", "libZvkQRCode.so")
        os.symlink(qr, os.path.join(self.program.folder, "libZvkQRCode.so"))
        self.program.start()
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


if __name__ == "__main__":
    unittest.main()

# Both settings dialogs reached from the options menu of the real program;
# a value saved there is in the settings file and comes back after a restart
# (saving again without a change keeps it).
import unittest

from desktop import DesktopCase, wait_until

ENV = "^環境設定$"
INPUT = "^入力環境設定（"


class SettingsDialogs(DesktopCase):
    def env_dialog(self):
        d = self.desktop
        d.focus(self.program.main)
        d.key("alt+o")
        d.key("k")
        w = d.window(ENV)
        d.focus(w)
        return w

    def input_dialog(self):
        d = self.desktop
        d.focus(self.program.main)
        d.key("alt+o")
        d.key("i")
        w = d.window(INPUT)
        d.focus(w)
        return w

    def save(self, name):
        self.desktop.key("alt+s")
        self.desktop.gone(name)

    def kankyo(self, key):
        return self.program.settings().get("Kankyo", {}).get(key)

    def test_environment_value_survives_a_restart(self):
        self.program.start()
        self.env_dialog()
        # The first option is three-state: one press makes it grey (QCount bit 0x20).
        self.desktop.key("space")
        self.save(ENV)
        wait_until("the grey option stored", lambda: int(self.kankyo("QCount").split(",")[1]) & 0x20)
        self.assertEqual(self.program.quit(), 0)
        self.program.start()
        self.env_dialog()
        self.save(ENV)
        self.assertTrue(int(self.kankyo("QCount").split(",")[1]) & 0x20, "the option came back grey")
        self.assertEqual(self.program.quit(), 0)

    def test_input_window_value_survives_a_restart(self):
        ini = self.program.folder + "/Nubrixw2.ini"

        def stops():
            return int(self.program.settings(ini).get("A_NUBRIX", {}).get("InputField", "0"))

        self.program.start()
        self.input_dialog()
        self.desktop.key("space")  # Enter stops on Date
        self.save(INPUT)
        wait_until("the Date stop stored", lambda: stops() & 1)
        self.assertEqual(self.program.quit(), 0)
        self.program.start()
        self.input_dialog()
        self.save(INPUT)
        self.assertEqual(stops(), 7806 | 1)
        self.assertEqual(self.program.quit(), 0)


if __name__ == "__main__":
    unittest.main()

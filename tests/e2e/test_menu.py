"""The main menu on a real terminal: layout, ignored keys, quitting, terminal restored."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmuxlib import TmuxSession  # noqa: E402

BINARY = os.environ.get("HALFCELL_BINARY", "halfcell")

TITLE = "This utility is for use with the RIVE ZOZO DERE VEVIZI rev 1.10"
MENU = {
    12: "1.  Receive data from Voro Vova logger",
    13: "2.  Convert existing .RAW file",
    16: "Q.  Quit to DOS",
}


def menu_shown(lines):
    return lines[15].startswith(" " * 9 + MENU[16])


class MenuTest(unittest.TestCase):
    def check_menu(self, s):
        lines = s.wait_for(menu_shown)
        self.assertEqual(lines[2], (" " * 6 + TITLE).ljust(80))
        for row, text in MENU.items():
            self.assertEqual(lines[row - 1], (" " * 9 + text).ljust(80), f"row {row}")
        for row in range(1, 26):
            if row not in (3, 12, 13, 16):
                self.assertEqual(lines[row - 1].strip(), "", f"row {row}")
        self.assertEqual(s.cursor(), (17, 1))

    def test_layout_and_ignored_keys(self):
        with TmuxSession([BINARY]) as s:
            self.check_menu(s)
            s.send_text("3")
            s.send_key("Enter")
            s.send_key("Escape")
            # Long enough for the lone Esc to be taken as the Esc key, so that the next key is
            # not read as Alt with it.
            s.assert_stable(0.3)
            s.send_key("F1")
            s.send_key("Up")
            s.send_key("Left")
            s.assert_stable(0.3)
            self.check_menu(s)
            s.send_text("q")
            self.assertEqual(s.wait_exit(), 0)

    def test_quit_leaves_a_cleared_screen_and_a_cooked_terminal(self):
        for key in ("q", "Q"):
            with self.subTest(key=key), TmuxSession([BINARY]) as s:
                s.wait_for(menu_shown)
                s.send_text(key)
                self.assertEqual(s.wait_exit(), 0)
                lines = s.capture()
                self.assertTrue(all(line.strip() == "" for line in lines), "\n".join(lines))
                self.assertEqual(s.cursor(), (1, 1))
                self.assertTrue(s.terminal_restored())

    def test_an_ending_signal_at_the_menu_restores_the_terminal(self):
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=signum.name), TmuxSession([BINARY]) as s:
                s.wait_for(menu_shown)
                s.signal(signum)
                # The signal still ends the program, so the parent sees how it ended.
                self.assertEqual(s.wait_exit(), 128 + signum)
                self.assertTrue(s.terminal_restored())

    def test_ctrl_c_where_a_screen_waits_for_no_key_in_particular_ends_as_sigint(self):
        too_small = lambda lines: "q/Ctrl+C quits" in "".join(lines)  # noqa: E731
        for name, size, shown in (("menu", (80, 25), menu_shown),
                                  ("small terminal", (60, 20), too_small)):
            with self.subTest(wait=name), TmuxSession([BINARY], width=size[0],
                                                       height=size[1]) as s:
                s.wait_for(shown)
                s.send_key("CtrlC")
                self.assertEqual(s.wait_exit(), 128 + signal.SIGINT)
                self.assertTrue(s.terminal_restored())

    def test_ctrl_c_at_the_port_prompt_chooses_port_one_as_any_key_does(self):
        with TmuxSession([BINARY], env={"HALFCELL_COM1": "/nonexistent/tty"}) as s:
            s.wait_for(menu_shown)
            s.send_text("1")
            s.wait_for("Select Communications port 1 or 2")
            s.send_key("CtrlC")
            lines = s.wait_for(lambda lines: lines[12].strip() == "68")
            self.assertTrue(lines[11].startswith(" " * 9 + "Port  1  Selected"), lines[11])
            self.assertEqual(s.wait_exit(), 1)


if __name__ == "__main__":
    unittest.main()

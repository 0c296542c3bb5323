"""The terminal around the program: a stop from outside gives the terminal back and a
continue takes it again with the whole screen redrawn; a terminal smaller than 80x25 is
told so until it is resized; a resize always redraws from the screen model."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmuxlib import TmuxSession  # noqa: E402

BINARY = os.environ.get("HALFCELL_BINARY", "halfcell")

MENU = {
    3: " " * 6 + "This utility is for use with the RIVE ZOZO DERE VEVIZI rev 1.10",
    12: " " * 9 + "1.  Receive data from Voro Vova logger",
    13: " " * 9 + "2.  Convert existing .RAW file",
    16: " " * 9 + "Q.  Quit to DOS",
}
TOO_SMALL = "Needs 80x25, has {}x{}; q/Ctrl+C quits"


def only_the_menu(lines):
    """The menu at the top-left and nothing else anywhere on the terminal."""
    return all(line.rstrip() == MENU.get(row, "") for row, line in enumerate(lines, start=1))


def too_small_shown(width, height):
    text = TOO_SMALL.format(width, height)
    # The line wraps on a terminal narrower than it.
    return lambda lines: "".join(line.rstrip() for line in lines).startswith(text)


def raw(settings):
    return {"-icanon", "-echo", "-isig"} <= settings


def cooked(settings):
    return {"icanon", "echo", "isig"} <= settings


class StopAndContinueTest(unittest.TestCase):
    def test_a_stop_gives_the_terminal_back_and_a_continue_redraws_in_raw_mode(self):
        with TmuxSession([BINARY]) as s:
            s.wait_for(only_the_menu)
            self.assertTrue(raw(s.terminal_settings()))
            s.signal(signal.SIGTSTP)
            s.wait_for(lambda lines: s.process_state() == "T")
            self.assertTrue(cooked(s.terminal_settings()), s.terminal_settings())
            # Echoed by the cooked terminal while the program is stopped: stale text.
            s.send_text("garbage")
            s.wait_for("garbage")

            s.signal(signal.SIGCONT)
            lines = s.wait_for(only_the_menu)
            self.assertEqual(lines[16].strip(), "")
            self.assertTrue(raw(s.terminal_settings()), s.terminal_settings())
            self.assertEqual(s.cursor(), (17, 1))
            # The program reads keys again (the echoed ones were no menu keys).
            s.send_text("q")
            self.assertEqual(s.wait_exit(), 0)
            self.assertTrue(s.terminal_restored())


class TerminalSizeTest(unittest.TestCase):
    def test_a_small_terminal_is_told_so_until_it_grows(self):
        with TmuxSession([BINARY], width=60, height=20) as s:
            s.wait_for(too_small_shown(60, 20))
            self.assertFalse(any("Quit to DOS" in line for line in s.capture()))
            s.resize(70, 24)
            s.wait_for(too_small_shown(70, 24))
            s.resize(80, 25)
            s.wait_for(only_the_menu)

            # Shrunk while running: the same line; grown past 80x25: the menu at the top-left
            # and nothing left over from the line.
            s.resize(50, 25)
            s.wait_for(too_small_shown(50, 25))
            s.resize(100, 30)
            s.wait_for(only_the_menu)
            s.send_text("q")
            self.assertEqual(s.wait_exit(), 0)

    def test_q_on_a_small_terminal_ends_the_run(self):
        with TmuxSession([BINARY], width=80, height=24) as s:
            s.wait_for(too_small_shown(80, 24))
            s.send_text("2")  # no menu yet: not an option
            s.send_text("q")
            self.assertEqual(s.wait_exit(), 0)
            self.assertTrue(s.terminal_restored())


if __name__ == "__main__":
    unittest.main()

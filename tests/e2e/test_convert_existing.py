"""Menu option 2 on a real terminal: the list of survey files, the prompt, the conversion
byte for byte, and the runs that end in "File not found"."""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmuxlib import Timeout, TmuxSession  # noqa: E402

BINARY = os.environ.get("HALFCELL_BINARY", "halfcell")
FIXTURES = os.environ.get(
    "HALFCELL_FIXTURES", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
PROMPT = "file to convert without extension ? "


def fixture(name):
    with open(os.path.join(FIXTURES, "survey", name), "rb") as f:
        return f.read()


def menu_shown(lines):
    return any("Q.  Quit to DOS" in line for line in lines)


class ConvertExistingTest(unittest.TestCase):
    def make_directory(self, files):
        path = os.path.realpath(tempfile.mkdtemp(prefix="halfcell-option2-"))
        self.addCleanup(shutil.rmtree, path, True)
        for name, data in files.items():
            with open(os.path.join(path, name), "wb") as f:
                f.write(data)
        return path

    def end_report(self, s):
        """Answers "Hit any key to return to system" and returns the exit status. Keys typed
        before the report's short delay are discarded, so a key is sent until one ends it."""
        s.wait_for("Hit any key to return to system")
        deadline = time.monotonic() + 10
        while True:
            s.send_text("x")
            try:
                return s.wait_exit(timeout=0.5)
            except Timeout:
                if time.monotonic() > deadline:
                    raise

    def test_a_listed_survey_converts_to_its_grid_and_xyz_files(self):
        survey = fixture("example.raw")
        path = self.make_directory({"File_2.raw": b"-1\r\n-57312\r\n", "EXAMPLE.RAW": survey,
                                    "notes.txt": b""})
        with TmuxSession([BINARY], cwd=path) as s:
            s.wait_for(menu_shown)
            s.send_text("2")
            lines = s.wait_for(lambda lines: lines[7].startswith(PROMPT))
            self.assertEqual(lines[0].rstrip(), path)
            entries = {lines[1][0:18], lines[1][18:36]}
            self.assertEqual(entries, {"FILE_2  .RAW      ", "EXAMPLE .RAW      "})
            self.assertEqual(lines[1][36:].strip(), "")
            self.assertRegex(lines[2].rstrip(), r"^ \d+ Bytes free$")
            self.assertEqual(lines[3].strip(), "")
            self.assertEqual(lines[4].rstrip(), "above files available for conversion")
            self.assertEqual(lines[5].strip() + lines[6].strip(), "")
            self.assertEqual(lines[7].rstrip(), PROMPT.rstrip())
            self.assertEqual(s.cursor(), (8, len(PROMPT) + 1))

            s.send_text("example")
            s.send_key("Enter")
            self.assertEqual(s.wait_exit(), 0)
            self.assertIn("creating example.grd", s.row(12))

        def read(name):
            with open(os.path.join(path, name), "rb") as f:
                return f.read()

        self.assertEqual(read("example.$$$"), survey)
        self.assertEqual(read("example.grd"), fixture("example.grd"))
        self.assertEqual(read("example.dat"), fixture("example.dat"))
        self.assertEqual(read("EXAMPLE.RAW"), survey)
        self.assertEqual(sorted(os.listdir(path)), sorted(
            ["File_2.raw", "EXAMPLE.RAW", "notes.txt", "example.$$$", "example.grd",
             "example.dat"]))

    def test_a_name_of_no_survey_file_ends_with_file_not_found(self):
        path = self.make_directory({"File_1.raw": b"-1\r\n-57312\r\n"})
        with TmuxSession([BINARY], cwd=path) as s:
            s.wait_for(menu_shown)
            s.send_text("2")
            s.wait_for(PROMPT.rstrip())
            s.send_text("File_9")
            s.send_key("Enter")
            lines = s.wait_for("Hit any key to return to system")
            self.assertTrue(any(re.match(r"^File not found in \S+", line) for line in lines),
                            "\n".join(lines))
            # A run that ended with a failure report says so to whoever started it.
            self.assertEqual(self.end_report(s), 1)
        self.assertEqual(os.listdir(path), ["File_1.raw"])

    def test_a_directory_without_survey_files_ends_after_the_path_line(self):
        path = self.make_directory({"File_1.grd": b"", "raw": b""})
        with TmuxSession([BINARY], cwd=path) as s:
            s.wait_for(menu_shown)
            s.send_text("2")
            lines = s.wait_for("Hit any key to return to system")
            self.assertEqual(lines[0].rstrip(), path)
            self.assertEqual(lines[1].strip(), "")
            self.assertTrue(lines[2].startswith("File not found in "), "\n".join(lines))
            self.assertFalse(any(PROMPT.rstrip() in line for line in lines))
            self.assertEqual(self.end_report(s), 1)
            self.assertTrue(s.terminal_restored())


if __name__ == "__main__":
    unittest.main()

"""One line of 256 MiB (the digits of a number far beyond single precision) in `convert`, in
`split` and in option 2 on a real terminal: each ends with error 6 as before, and the program's
peak resident memory, as /usr/bin/time -v reports it, stays within 64 MB, since the value rule
reads only the first 255 characters of a field and the rest streams past (copied whole where
the run copies it: option 2's backup). A program built with the sanitizers has memory of
their own and runs slowly: there the same runs go over a shorter line, without the budget."""

import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmuxlib import Timeout, TmuxSession  # noqa: E402

BINARY = os.environ.get("HALFCELL_BINARY", "halfcell")
GNU_TIME = "/usr/bin/time"
SANITIZED = "log_path=" in os.environ.get("ASAN_OPTIONS", "")
LINE_BYTES = (16 if SANITIZED else 256) * 1024 * 1024
BUDGET_KB = 64 * 1024


def write_long_line(path, head, tail):
    """head, then "-2" and digits 5 up to LINE_BYTES characters, a line end, then tail."""
    block = b"5" * (4 * 1024 * 1024)
    with open(path, "wb") as f:
        f.write(head + b"-2")
        left = LINE_BYTES - 2
        while left > 0:
            f.write(block[:min(left, len(block))])
            left -= len(block)
        f.write(b"\r\n-57328\r\n-57312\r\n" + tail)


def within_budget(test, peak):
    if not SANITIZED:
        test.assertLessEqual(peak, BUDGET_KB, f"peak {peak} KB")


def peak_kb(stats_path):
    with open(stats_path) as f:
        match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
    return int(match.group(1))


class LongLineTest(unittest.TestCase):
    def setUp(self):
        self.path = os.path.realpath(tempfile.mkdtemp(prefix="halfcell-long-line-"))
        self.addCleanup(shutil.rmtree, self.path, True)
        self.stats = os.path.join(self.path, "time.txt")

    def measured(self, arguments):
        """Runs halfcell with the arguments under /usr/bin/time: status, stderr, peak."""
        result = subprocess.run([GNU_TIME, "-v", "-o", self.stats, BINARY, *arguments],
                                cwd=self.path, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120)
        return result.returncode, result.stderr.decode(errors="replace"), peak_kb(self.stats)

    def test_convert_streams_the_line_into_the_backup_and_stops_at_error_6(self):
        survey = os.path.join(self.path, "long.raw")
        write_long_line(survey, b"", b"")
        status, stderr, peak = self.measured(["convert", "long"])
        self.assertEqual(status, 1, stderr)
        self.assertIn("error 6: Overflow", stderr)
        within_budget(self, peak)
        self.assertTrue(filecmp.cmp(survey, os.path.join(self.path, "long.$$$"), shallow=False),
                        "the backup is not the survey")
        self.assertFalse(os.path.exists(os.path.join(self.path, "long.grd")))

    def test_split_copies_the_line_and_keeps_the_capture(self):
        capture = os.path.join(self.path, "10_11_12.tmp")
        write_long_line(capture, b"ZZZ\r\n", b"\x1a")
        size = os.path.getsize(capture)
        status, stderr, peak = self.measured(["split", "10_11_12.tmp"])
        self.assertEqual(status, 1, stderr)
        self.assertIn("Overflow", stderr)
        within_budget(self, peak)
        self.assertEqual(os.path.getsize(capture), size, "the capture is not kept whole")
        self.assertEqual(sorted(os.listdir(self.path)), ["10_11_12.tmp", "time.txt"])

    def test_option_2_streams_the_line_into_the_backup_and_reports_error_6(self):
        survey = os.path.join(self.path, "long.raw")
        write_long_line(survey, b"", b"")
        with TmuxSession([GNU_TIME, "-v", "-o", self.stats, BINARY], cwd=self.path) as s:
            s.wait_for(lambda lines: any("Q.  Quit to DOS" in line for line in lines))
            s.send_text("2")
            s.wait_for(lambda lines: any("file to convert without extension" in line
                                         for line in lines))
            s.send_text("long")
            s.send_key("Enter")
            s.wait_for(lambda lines: any("Overflow in ConvertSurvey" in line for line in lines),
                       timeout=60)
            s.wait_for("Hit any key to return to system")
            # Keys typed before the report's short delay are discarded: one is sent until one
            # ends the run.
            deadline = time.monotonic() + 10
            while True:
                s.send_text("x")
                try:
                    status = s.wait_exit(timeout=0.5)
                    break
                except Timeout:
                    if time.monotonic() > deadline:
                        raise
        self.assertEqual(status, 1)
        peak = peak_kb(self.stats)
        within_budget(self, peak)
        self.assertTrue(filecmp.cmp(survey, os.path.join(self.path, "long.$$$"), shallow=False),
                        "the backup is not the survey")


if __name__ == "__main__":
    if not os.access(GNU_TIME, os.X_OK):
        print("needs /usr/bin/time (the time package)")
        sys.exit(77)
    unittest.main()

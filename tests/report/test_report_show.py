"""halfcell-report --show in a real 80x25 terminal: a 127x127 survey fits with its legend and
class shares, in half blocks of 24-bit colour when the terminal says it has it and of the
256-colour palette otherwise, and the missing cells in the missing grey."""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from tmuxlib import TmuxSession  # noqa: E402

BINARY = os.environ.get("HALFCELL_REPORT_BINARY", "halfcell-report")
UTF8 = {"LC_ALL": "C.UTF-8"}
MISSING = (204, 204, 204)


def write_grid(path, nx, ny, value):
    """A DSAA grid as the conversion writes it; value(x, y) is None for a missing cell, y
    counting the file's rows (the first is the bottom one)."""
    rows = [[value(x, y) for x in range(nx)] for y in range(ny)]
    readings = [v for row in rows for v in row if v is not None]
    with open(path, "wb") as f:
        f.write(b"DSAA\r\n %d  %d \r\n0 %d\r\n0 %d\r\n%d %d\r\n"
                % (nx, ny, nx - 1, ny - 1, min(readings), max(readings)))
        for row in rows:
            f.write(b"".join(b" 1.70141E+38 " if v is None else b"%d " % v for v in row)
                    + b"\r\r\n")


def half_blocks(row):
    """The (foreground, background) colours of each half block of a captured row, left to
    right. tmux writes a colour sequence only where the colour changes, so the colours in
    force are followed along the row."""
    cells = []
    fg = bg = None
    for token in re.findall(r"\x1b\[([0-9;]*)m|(\u2580)", row):
        sgr, block = token
        if block:
            cells.append((fg, bg))
            continue
        params = sgr.split(";") if sgr else ["0"]
        i = 0
        while i < len(params):
            p = params[i]
            if p in ("0", ""):
                fg = bg = None
            elif p in ("38", "48") and i + 1 < len(params) and params[i + 1] == "2":
                colour = tuple(int(c) for c in params[i + 2:i + 5])
                fg, bg = (colour, bg) if p == "38" else (fg, colour)
                i += 4
            elif p in ("38", "48") and i + 1 < len(params) and params[i + 1] == "5":
                colour = ("palette", int(params[i + 2]))
                fg, bg = (colour, bg) if p == "38" else (fg, colour)
                i += 2
            elif p == "39":
                fg = None
            elif p == "49":
                bg = None
            i += 1
    return cells


class ShowTest(unittest.TestCase):
    def assertNear(self, colour, expected, tolerance=8):
        """A map pixel averages a few cells, so an end of the ramp is near the end colour."""
        self.assertTrue(all(abs(a - b) <= tolerance for a, b in zip(colour, expected)),
                        f"{colour} is not near {expected}")

    def setUp(self):
        os.environ.update(UTF8)  # tmux itself must draw the half blocks
        self.dir = tempfile.mkdtemp(prefix="halfcell-report-show-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        # A ramp from -400 mV on the left to -148 mV on the right, with a missing square in
        # the top-right corner, big enough to survive the scaling to the terminal.
        write_grid(os.path.join(self.dir, "Big.grd"), 127, 127,
                   lambda x, y: None if x >= 95 and y >= 95 else -400 + 2 * x)

    def attributes(self, s):
        """The pane with its colour sequences."""
        return s._tmux("capture-pane", "-p", "-e", "-t", s.name)

    def run_show(self, env, name="big.grd"):
        # The scale of the ends as the map shows them (the most negative reading of each
        # character), so that they are the ends of viridis.
        s = TmuxSession([BINARY, "--show", "--scale", "-400,-152", name], cwd=self.dir,
                        env={**UTF8, **env})
        self.addCleanup(s.close)
        s.start()
        self.assertEqual(s.wait_exit(), 0)
        return s

    def test_a_127_by_127_survey_fits_80_by_25_with_its_legend(self):
        s = self.run_show({"COLORTERM": "truecolor"})
        lines = s.capture()
        # The title is still on the first row: nothing scrolled away.
        self.assertIn("big.grd  127 x 127 cells, 15105 readings, 1024 missing", lines[0])
        map_rows = [i for i, line in enumerate(lines) if "\u2580" in line]
        # 20 rows of 40 half blocks: 40 by 40 pixels of about 3 by 3 cells each.
        self.assertEqual(len(map_rows), 20)
        self.assertEqual(map_rows, list(range(1, 1 + len(map_rows))))
        legend = lines[map_rows[-1] + 1]
        self.assertRegex(legend, r"^-400 .* -152 mV +missing  each: most negative covered")
        self.assertRegex(lines[map_rows[-1] + 2],
                         r"unlikely \d+ \([\d.]+ %\)   uncertain \d+ \([\d.]+ %\)   likely")
        self.assertIn("thresholds -200 and -350 mV", lines[map_rows[-1] + 3])

        screen = self.attributes(s)
        rows = screen.split("\n")
        top = half_blocks(rows[map_rows[0]])
        bottom = half_blocks(rows[map_rows[-1]])
        self.assertEqual(len(top), 40)
        # The left end of the ramp is viridis' dark violet, the right end its yellow; the top
        # right corner is missing, the bottom right is not.
        self.assertNear(top[0][0], (68, 1, 84))
        self.assertNear(bottom[-1][1], (253, 231, 37))
        self.assertEqual(top[-1], (MISSING, MISSING))
        self.assertNotIn(MISSING, bottom[-1])

    def test_a_survey_converted_first_still_fits_under_its_conversion_lines(self):
        examples = os.environ.get("HALFCELL_EXAMPLES",
                                  os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                               "..", "..", "examples"))
        shutil.copy(os.path.join(examples, "limit.raw"), os.path.join(self.dir, "limit.raw"))
        s = TmuxSession([BINARY, "--show", "limit.raw"], cwd=self.dir, env=UTF8)
        self.addCleanup(s.close)
        s.start()
        self.assertEqual(s.wait_exit(), 0)
        lines = s.capture()
        self.assertEqual(lines[0].rstrip(), "halfcell-report: creating limit.dat")
        self.assertEqual(lines[1].rstrip(), "halfcell-report: creating limit.grd")
        self.assertIn("limit.raw  127 x 127 cells, 16129 readings, 0 missing", lines[2])
        self.assertIn("thresholds -200 and -350 mV", "\n".join(lines[-4:]))
        self.assertTrue(os.path.exists(os.path.join(self.dir, "limit.grd")))

    def test_without_24_bit_colour_the_palette_is_used(self):
        s = self.run_show({"COLORTERM": ""})
        screen = self.attributes(s)
        blocks = [c for row in screen.split("\n") for c in half_blocks(row)]
        self.assertEqual(len(blocks), 40 * 20)
        for fg, bg in blocks:
            self.assertEqual(fg[0], "palette")
            self.assertEqual(bg[0], "palette")
        self.assertIn("uncertain", "\n".join(s.capture()))

    def test_a_single_active_cell_survives_the_shrinking_and_is_counted(self):
        write_grid(os.path.join(self.dir, "one.grd"), 127, 127,
                   lambda x, y: -500 if (x, y) == (70, 30) else -100)
        s = self.run_show({"NO_COLOR": "1", "TERM": "xterm-256color"}, "one.grd")
        lines = s.capture()
        map_rows = [line for line in lines[1:21]]
        self.assertEqual(sum(line.count("#") for line in map_rows), 1, "\n".join(lines))
        self.assertIn("likely 1 (< 0.1 %)", "\n".join(lines))
        self.assertNotIn("\x1b", self.attributes(s).replace("\x1b[0m", "").replace("\x1b[39m", "")
                         .replace("\x1b[49m", ""))


if __name__ == "__main__":
    unittest.main()

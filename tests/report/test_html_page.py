"""halfcell-report --format html opened in headless Chromium: the page loads cleanly and
fetches nothing, the tooltip names a planted cell under the mouse and under the keyboard
cursor, every cell's data-* attributes agree with the grid file, the tables' numbers are the
PDF page's, names holding markup stay text, the page works without scripts, prints on one A4
page, switches and marks, shows the planted cell's colour, and a 127x127 page stays within
2 MB and two seconds."""

import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser"))
import cdp  # noqa: E402

BINARY = os.environ.get("HALFCELL_REPORT_BINARY", "halfcell-report")
if os.sep in BINARY:
    BINARY = os.path.abspath(BINARY)
BLANK = 1.70141e38
PLANTED = -900  # at survey row 2, column 3 of every fixture
FAULT = -1200  # beyond what concrete gives: a doubtful reading, in no class
NO_CLASS = "rgb(150, 150, 150)"  # the class view's grey of a reading in no class


def single(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def write_grid(path, rows):
    """A DSAA grid as the conversion writes it; `rows` top first (the survey file's row 1
    first), None for a missing reading. The DSAA file holds the bottom row first."""
    ny, nx = len(rows), len(rows[0])
    readings = [v for row in rows for v in row if v is not None]
    with open(path, "w") as f:
        f.write("DSAA\r\n %d  %d \r\n0 %d\r\n0 %d\r\n%g %g\r\n"
                % (nx, ny, nx - 1, ny - 1, min(readings), max(readings)))
        for row in reversed(rows):
            f.write(" ".join(" 1.70141E+38" if v is None else "%g" % v for v in row) + " \r\r\n")


def read_grid(path):
    """The grid's cells top row first, as the survey file counts rows; None where missing."""
    tokens = open(path).read().split()
    nx, ny = int(tokens[1]), int(tokens[2])
    values = [float(t) for t in tokens[9:9 + nx * ny]]
    rows = [values[r * nx:(r + 1) * nx] for r in range(ny)]
    return [[None if v >= 1e38 else single(v) for v in row] for row in reversed(rows)]


def planted_rows(nx, ny, missing=()):
    """Distinct readings between -100 and -500 (in halves of a mV), the planted -900 at row 2,
    column 3, and None at the given (row, column) places, all counted from 1."""
    rows = []
    for r in range(1, ny + 1):
        row = []
        for c in range(1, nx + 1):
            k = (r - 1) * nx + (c - 1)
            row.append(-100 - ((k * 37) % 800) / 2)
        rows.append(row)
    rows[1][2] = PLANTED
    for r, c in missing:
        rows[r - 1][c - 1] = None
    return rows


def report(*arguments):
    result = subprocess.run([BINARY, *arguments], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError("halfcell-report %s: %d\n%s" % (arguments, result.returncode,
                                                             result.stderr))
    return result


def numbers(text):
    return re.findall(r"[-+]?\d+(?:\.\d+)?", text)


CELL_CENTRE = """(() => {
  const e = document.querySelector('rect[data-row="%d"][data-column="%d"]');
  const b = e.getBoundingClientRect();
  return [b.x + b.width / 2, b.y + b.height / 2, b.width, b.height];
})()"""

TIP = """(() => { const t = document.querySelector('[role="tooltip"]');
  return t.hidden ? null : t.innerText; })()"""


class HtmlPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if cdp.CHROMIUM is None:
            raise unittest.SkipTest("chromium is missing (the prerequisites test says so)")
        cls.tmp = tempfile.mkdtemp(prefix="halfcell-html-")
        cls.grid = os.path.join(cls.tmp, "planted.grd")
        rows = planted_rows(7, 5, missing=[(4, 6), (5, 1)])
        rows[4][6] = FAULT  # row 5, column 7
        write_grid(cls.grid, rows)
        report("--format", "html", cls.grid)
        report("--format", "pdf", cls.grid)
        cls.html = os.path.join(cls.tmp, "planted.html")
        cls.browser = cdp.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def open(self, path, **options):
        page = cdp.Page(self.browser, **options)
        self.addCleanup(page.close)
        page.open(path)
        return page

    def tooltip_names_planted(self, page):
        text = page.js(TIP)
        self.assertIsNotNone(text, "no tooltip shown")
        self.assertIn("-900 mV", text)
        self.assertIn("row 2, column 3", text)
        self.assertIn("corrosion likely", text)

    def test_loads_without_errors_and_requests_only_itself(self):
        page = self.open(self.html)
        page.settle()
        self.assertEqual(page.problems(), [])
        own = "file://" + os.path.abspath(self.html)
        foreign = [u for u in page.requests() if u != own and not u.startswith("data:")]
        self.assertEqual(foreign, [])
        # The policy is the page's own, and refuses what the page does not hold.
        page.js("""(() => { const i = document.createElement('img');
                    i.src = 'file:///etc/hostname'; document.body.appendChild(i); })()""")
        page.settle()
        page.js("new Promise(r => setTimeout(r, 200))")
        self.assertTrue(any("Content Security Policy" in p for p in page.problems()),
                        page.problems())

    def test_tooltip_under_mouse_and_keyboard_cursor(self):
        page = self.open(self.html)
        x, y, _, _ = page.js(CELL_CENTRE % (2, 3))
        page.mouse_move(x, y)
        page.settle()
        self.tooltip_names_planted(page)
        page.mouse_move(2, 2)
        page.settle()
        self.assertIsNone(page.js(TIP))
        # A finger on the cell shows the same.
        page.call("Input.dispatchTouchEvent", {"type": "touchStart",
                                               "touchPoints": [{"x": x, "y": y}]})
        page.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        page.settle()
        self.tooltip_names_planted(page)
        # A missing cell says so.
        x, y, _, _ = page.js(CELL_CENTRE % (4, 6))
        page.mouse_move(x, y)
        page.settle()
        self.assertIn("missing", page.js(TIP))
        self.assertIn("row 4, column 6", page.js(TIP))
        # A doubtful reading is named with its reading, in no class.
        x, y, _, _ = page.js(CELL_CENTRE % (5, 7))
        page.mouse_move(x, y)
        page.settle()
        self.assertEqual(page.js(TIP).split("\n")[0], "-1200 mV")
        self.assertIn("not classified", page.js(TIP))
        self.assertNotIn("corrosion", page.js(TIP))

        # On a page not yet pointed at, the map is one tab stop and the cursor starts at row 1,
        # column 1.
        page = self.open(self.html)
        for _ in range(12):
            page.call("Input.dispatchKeyEvent", {"type": "keyDown", "key": "Tab", "code": "Tab",
                                                 "windowsVirtualKeyCode": 9})
            page.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": "Tab", "code": "Tab",
                                                 "windowsVirtualKeyCode": 9})
            if page.js("document.activeElement.matches('svg.map')"):
                break
        self.assertTrue(page.js("document.activeElement.matches('svg.map')"))
        self.assertIn("row 1, column 1", page.js(TIP))
        for key in ("ArrowRight", "ArrowRight", "ArrowDown"):
            page.key(key)
        page.settle()
        self.tooltip_names_planted(page)
        self.assertEqual(page.js("[...document.querySelectorAll('.cursor')].map(e => "
                                 "[e.getAttribute('x'), e.getAttribute('y')])"), [["2", "1"]])

    def test_every_cell_agrees_with_the_grid_file(self):
        page = self.open(self.html)
        cells = page.js("""[...document.querySelectorAll('rect[data-row]')].map(e =>
            [+e.dataset.row, +e.dataset.column, e.dataset.value])""")
        rows = read_grid(self.grid)
        expected = {(r + 1, c + 1): v for r, row in enumerate(rows) for c, v in enumerate(row)}
        self.assertEqual(len(cells), len(expected))
        seen = {}
        for row, column, value in cells:
            seen[(row, column)] = None if value == "" else single(float(value))
        self.assertEqual(seen, expected)
        self.assertEqual(expected[(2, 3)], PLANTED)

    def test_a_survey_file_is_named_by_its_own_rows(self):
        """A .raw as the logger stores it, converted by the report itself: the cells carry the
        survey file's rows and columns, its first row first. An empty line at row 3, column 4
        is a reading of 0 that no class takes."""
        directory = os.path.join(self.tmp, "survey")
        os.makedirs(directory, exist_ok=True)
        rows = planted_rows(5, 4, missing=[(4, 1)])
        with open(os.path.join(directory, "File_1.raw"), "w", newline="") as f:
            for r, row in enumerate(rows):
                for c, v in enumerate(row):
                    if (r, c) == (2, 3):
                        f.write("\r\n")
                    else:
                        f.write("-57296\r\n" if v is None else "%d\r\n" % round(v))
                f.write("-57328\r\n")
            f.write("-57312\r\n")
        rows[2][3] = 0
        report("--format", "html", os.path.join(directory, "File_1.raw"))
        page = self.open(os.path.join(directory, "File_1.html"))
        cells = page.js("""[...document.querySelectorAll('rect[data-row]')].map(e =>
            [+e.dataset.row, +e.dataset.column, e.dataset.value])""")
        self.assertEqual({(r, c): (None if v == "" else float(v)) for r, c, v in cells},
                         {(r + 1, c + 1): (None if v is None else round(v))
                          for r, row in enumerate(rows) for c, v in enumerate(row)})
        x, y, _, _ = page.js(CELL_CENTRE % (2, 3))
        page.mouse_move(x, y)
        page.settle()
        self.tooltip_names_planted(page)
        x, y, _, _ = page.js(CELL_CENTRE % (3, 4))
        page.mouse_move(x, y)
        page.settle()
        self.assertIn("row 3, column 4", page.js(TIP))
        self.assertIn("not classified", page.js(TIP))
        self.assertNotIn("corrosion", page.js(TIP))

    def test_numbers_are_the_pdf_pages(self):
        page = self.open(self.html)

        def table(selector):
            return numbers(page.js("document.querySelector('%s').innerText" % selector))

        pdf = os.path.join(self.tmp, "planted.pdf")

        def crop(x, y, w, h):
            return numbers(subprocess.run(
                ["pdftotext", "-f", "1", "-l", "1", "-r", "72", "-x", str(x), "-y", str(y),
                 "-W", str(w), "-H", str(h), "-layout", pdf, "-"],
                capture_output=True, text=True, check=True).stdout)

        # The tables' places on the PDF page (layout.cpp), from their titles down.
        self.assertEqual(table(".statistics"), crop(36, 720, 118, 105))
        self.assertEqual(sorted(table(".classes")), sorted(crop(168, 720, 232, 105)))
        self.assertEqual(table(".worst"), crop(414, 720, 145, 105))
        self.assertIn("-900", table(".worst"))
        self.assertIn("not classified (doubtful)1 reading",
                      page.js("document.querySelector('.classes').innerText").replace("\t", ""))

    def test_markup_in_names_and_arguments_stays_text(self):
        directory = os.path.join(self.tmp, "markup")
        os.makedirs(directory, exist_ok=True)
        # A file's name cannot hold a slash: its </script> comes from the sidecar.
        name = "a<script>window.owned=1;<img src=x onerror=window.owned=4>b"
        grid = os.path.join(directory, name + ".grd")
        write_grid(grid, planted_rows(4, 3))
        with open(os.path.join(directory, name + ".json"), "w") as f:
            json.dump({"structure": "</script><script>window.owned=2</script>",
                       "notes": "<img src=x onerror=\"window.owned=3\"> & 'quoted' \"too\""}, f)
        out = os.path.join(directory, "page.html")
        report("--format", "html", "-o", out, "--element", "<b onmouseover=x>deck</b>",
               "--units", "<i>m\"</i>", grid)
        page = self.open(out)
        page.settle()
        self.assertIsNone(page.js("window.owned === undefined ? null : window.owned"))
        # Only the page's own script element, and no element made from any text.
        self.assertEqual(page.js("document.querySelectorAll('script:not([type])').length"), 1)
        self.assertEqual(page.js("document.querySelectorAll('body img:not(.bar):not(.plot), "
                                 "b[onmouseover], [onerror], i').length"), 0)
        # The units reach the axes, an attribute the script reads, and the tooltip as text.
        self.assertEqual(page.js("document.querySelector('.title-x').textContent"),
                         "x (<i>m\"</i>)")
        x, y, _, _ = page.js(CELL_CENTRE % (2, 3))
        page.mouse_move(x, y)
        page.settle()
        self.assertIn("<i>m\"</i>", page.js(TIP))
        self.assertIn(name, page.js("document.querySelector('h2').textContent"))
        facts = page.js("document.querySelector('.facts').textContent")
        self.assertIn("</script><script>window.owned=2</script>", facts)
        self.assertIn("<b onmouseover=x>deck</b>", facts)
        self.assertIn("<img src=x onerror=\"window.owned=3\"> & 'quoted' \"too\"", facts)
        self.assertIn(name, page.js("document.title"))
        self.assertEqual(page.problems(), [])

    def test_without_scripts_the_map_and_numbers_are_there(self):
        page = self.open(self.html, scripts=False)
        cells = page.call("DOM.getDocument", {"depth": 0})
        self.assertIn("root", cells)
        count = page.call("DOM.querySelectorAll", {
            "nodeId": cells["root"]["nodeId"], "selector": "rect[data-row]"})["nodeIds"]
        self.assertEqual(len(count), 7 * 5)
        text = page.js("document.body.innerText")
        self.assertIn("Standard deviation", text)
        self.assertIn("-900", text)
        # The map is drawn: the planted cell has its colour on the screen.
        self.assertPlantedColour(page)
        # What needs the script stays out of the way.
        self.assertTrue(page.js("document.querySelector('.controls').hidden"))

    def test_prints_on_one_a4_page(self):
        page = self.open(self.html)
        pdf = os.path.join(self.tmp, "printed.pdf")
        with open(pdf, "wb") as f:
            f.write(page.pdf())
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
        self.assertRegex(info, r"Pages:\s+1\n")
        size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info)
        self.assertAlmostEqual(float(size.group(1)), 595, delta=2)
        self.assertAlmostEqual(float(size.group(2)), 842, delta=2)

    def test_contour_switch_and_worst_row_mark(self):
        page = self.open(self.html)
        shown = "getComputedStyle(document.querySelector('g.%s')).display !== 'none'"
        self.assertGreater(page.js("document.querySelectorAll('g.contours path').length"), 0)
        self.assertTrue(page.js(shown % "contours"))
        box = page.js("""(() => { const b = document.querySelector('[data-switch="contours"]')
            .getBoundingClientRect(); return [b.x + b.width / 2, b.y + b.height / 2]; })()""")
        page.click(*box)
        page.settle()
        self.assertFalse(page.js(shown % "contours"))
        self.assertTrue(page.js(shown % "thresholds"))
        # The class colours as a view: every cell takes its class's colour, and back.
        colour = ("getComputedStyle(document.querySelector("
                  "'rect[data-row=\"%d\"][data-column=\"%d\"]')).fill")
        rows = read_grid(self.grid)
        places, kinds = [], []
        for kind, within in (("likely", lambda v: v < -350), ("uncertain", lambda v: -350 <= v <= -200),
                             ("unlikely", lambda v: v > -200)):
            places.append(next((r + 1, c + 1) for r, row in enumerate(rows)
                               for c, v in enumerate(row) if v is not None and within(v)))
            kinds.append(kind)
        before = [page.js(colour % p) for p in places]
        page.js("document.querySelector('[data-switch=\"classes\"]').click()")
        self.assertEqual([page.js(colour % p) for p in places],
                         [page.js("getComputedStyle(document.querySelector('.swatch.%s'))"
                                  ".backgroundColor" % k) for k in kinds])
        self.assertTrue(page.js("getComputedStyle(document.querySelector('img.bar.class-view'))"
                                ".display !== 'none'"))
        # A doubtful reading lends no class its colour: it is the grey of no class.
        self.assertEqual(page.js(colour % (5, 7)), NO_CLASS)
        page.js("document.querySelector('[data-switch=\"classes\"]').click()")
        self.assertEqual([page.js(colour % p) for p in places], before)
        self.assertNotEqual(page.js(colour % (5, 7)), NO_CLASS)

        # A click on the planted reading's row marks its cell.
        row = page.js("""(() => {
            const r = document.querySelector('.worst tr[data-row="2"][data-column="3"]');
            r.scrollIntoView(); const b = r.getBoundingClientRect();
            return [b.x + b.width / 2, b.y + b.height / 2, r.dataset.row, r.dataset.column]; })()""")
        self.assertEqual(row[2:], ["2", "3"])
        page.click(row[0], row[1])
        page.settle()
        self.assertEqual(page.js("""(() => { const m = document.querySelector('.mark');
            return [m.getAttribute('visibility'), m.getAttribute('x'), m.getAttribute('y')]; })()"""),
            ["visible", "2", "1"])
        self.assertEqual(page.js("[...document.querySelectorAll('rect.marked')].map(e => "
                                 "e.dataset.row + ',' + e.dataset.column)"), ["2,3"])

    def test_zoom_pan_and_reset_keep_axes_and_cells_right(self):
        page = self.open(self.html)
        view = "document.querySelector('svg.map').getAttribute('viewBox')"
        ticks = """[...document.querySelectorAll('.ticks .tx')].map(t =>
            [+t.getAttribute('x'), +t.textContent])"""
        self.assertEqual(page.js(view), "0 0 7 5")
        x, y, _, _ = page.js(CELL_CENTRE % (2, 3))
        page.call("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": x, "y": y,
                                               "deltaX": 0, "deltaY": -400})
        page.settle()
        box = [float(v) for v in page.js(view).split()]
        self.assertLess(box[2], 7)
        self.assertAlmostEqual(box[2] / box[3], 7 / 5, places=6)
        # Each x tick stands over the cell centre of its value (x = column - 1 here).
        frame = page.js("""(() => { const f = document.querySelector('svg.frame-svg').dataset;
            return [+f.left, +f.width]; })()""")
        for px, value in page.js(ticks):
            column = box[0] + (px - frame[0]) / frame[1] * box[2] - 0.5
            self.assertAlmostEqual(column, value, places=3)
        # The cell under the pointer is still the planted one.
        page.mouse_move(x, y)
        page.settle()
        self.tooltip_names_planted(page)
        # A drag pans; the reset button shows the whole map again.
        x, y, w, _ = page.js(CELL_CENTRE % (2, 3))
        page.call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": x, "y": y,
                                               "button": "left", "clickCount": 1})
        page.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x + 2 * w, "y": y,
                                               "button": "left", "buttons": 1})
        page.call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x + 2 * w, "y": y,
                                               "button": "left", "clickCount": 1})
        page.settle()
        self.assertLess(float(page.js(view).split()[0]), box[0])
        page.js("document.querySelector('.reset').click()")
        self.assertEqual(page.js(view), "0 0 7 5")

    def test_screenshot_shows_the_planted_colour(self):
        self.assertPlantedColour(self.open(self.html))

    def assertPlantedColour(self, page):
        x, y, w, h = page.js(CELL_CENTRE % (2, 3))
        fill = page.js("getComputedStyle(document.querySelector("
                       "'rect[data-row=\"2\"][data-column=\"3\"]')).fill")
        want = tuple(int(v) for v in re.findall(r"\d+", fill))
        # The planted reading is the darkest colour of the scale.
        self.assertEqual(want, (68, 1, 84))
        # Inside the cell, away from its edges and from the lines over it.
        width, height, rows = cdp.png_pixels(page.screenshot(
            {"x": x - w / 4, "y": y - h / 4, "width": w / 2, "height": h / 2}))
        counted = sum(1 for row in rows for p in row
                      if all(abs(p[i] - want[i]) <= 2 for i in range(3)))
        self.assertGreater(counted, width * height // 2, (fill, rows[0][0]))

    def test_127_by_127_page_is_small_and_quick(self):
        grid = os.path.join(self.tmp, "large.grd")
        write_grid(grid, planted_rows(127, 127, missing=[(60, 60)]))
        report("--format", "html", grid)
        html = os.path.join(self.tmp, "large.html")
        self.assertLess(os.path.getsize(html), 2 * 1024 * 1024)
        page = cdp.Page(self.browser)
        self.addCleanup(page.close)
        seconds = page.open(html)
        page.settle()
        self.assertLess(seconds, 2.0)
        self.assertEqual(page.problems(), [])
        self.assertEqual(page.js("document.querySelectorAll('rect[data-row]').length"), 127 * 127)
        x, y, _, _ = page.js(CELL_CENTRE % (2, 3))
        page.mouse_move(x, y)
        page.settle()
        self.tooltip_names_planted(page)

    def test_class_colours_leave_a_doubtful_reading_grey_and_say_so_in_the_tooltip(self):
        html = os.path.join(self.tmp, "classes.html")
        report("--format", "html", "--colours", "classes", "-o", html, self.grid)
        page = self.open(html)
        colour = ("getComputedStyle(document.querySelector("
                  "'rect[data-row=\"%d\"][data-column=\"%d\"]')).fill")
        self.assertEqual(page.js(colour % (5, 7)), NO_CLASS)
        self.assertEqual(page.js(colour % (2, 3)),
                         page.js("getComputedStyle(document.querySelector('.swatch.likely'))"
                                 ".backgroundColor"))
        x, y, _, _ = page.js(CELL_CENTRE % (5, 7))
        page.mouse_move(x, y)
        page.settle()
        self.assertIn("not classified (doubtful)", page.js(TIP))

    def test_contour_labels_and_rings_are_the_pdf_pages(self):
        # Lines across the map, labelled, and a lone -520 mV cell where the -200 line passes.
        grid = os.path.join(self.tmp, "lone.grd")
        rows = [[-120 - 0.6 * (c + r) for c in range(127)] for r in range(127)]
        rows[63][63] = -520
        write_grid(grid, rows)
        report("--format", "html", grid)
        report("--format", "pdf", grid)
        page = self.open(os.path.join(self.tmp, "lone.html"))
        pdf = subprocess.run(["pdftotext", "-layout", os.path.join(self.tmp, "lone.pdf"), "-"],
                             capture_output=True, text=True, check=True).stdout
        marks = re.search(r"Marks: .*", pdf).group(0).strip()
        self.assertIn("ringed", marks)
        self.assertIn(marks, page.js("document.querySelector('.facts').innerText"))
        rings = page.js("[...document.querySelectorAll('.rings .ring ellipse')].map(e => "
                        "[e.dataset.row, e.dataset.column, +e.getAttribute('cx'), "
                        "+e.getAttribute('cy')])")
        self.assertEqual(rings, [["64", "64", 63.5, 63.5]])
        # The labels are the PDF's (the same texts), each on a white box off the lone cell.
        labels = page.js("""[...document.querySelectorAll('.label')].map(g => {
            const b = g.querySelector('rect').getBoundingClientRect();
            return [g.textContent, b.left, b.top, b.right, b.bottom]; })""")
        self.assertGreater(len(labels), 1)
        pdf_words = subprocess.run(["pdftotext", "-bbox", os.path.join(self.tmp, "lone.pdf"),
                                    "-"], capture_output=True, text=True, check=True).stdout
        words = re.findall(r">(-?\d+)</word>", pdf_words)
        for text, *_ in labels:
            self.assertIn(text, words)
        cell = page.js("""(() => { const b = document.querySelector(
            'rect[data-row="64"][data-column="64"]').getBoundingClientRect();
            return [b.left, b.top, b.right, b.bottom]; })()""")
        for text, left, top, right, bottom in labels:
            overlap = min(right, cell[2]) - max(left, cell[0]), min(bottom, cell[3]) - max(top, cell[1])
            self.assertFalse(overlap[0] > 0.01 and overlap[1] > 0.01, (text, cell))
        # The ring shows on the screenshot: black pixels round the cell, its colour inside.
        x, y, w, h = page.js(CELL_CENTRE % (64, 64))
        r = page.js("document.querySelector('.rings .ring ellipse').getBoundingClientRect().width")
        width, height, pixels = cdp.png_pixels(page.screenshot(
            {"x": x - r, "y": y - 1, "width": r, "height": 2}))
        self.assertTrue(any(max(p[:3]) < 60 for row in pixels for p in row), pixels[0])
        # The interpretation page's texts and numbers, as the PDF's second page holds them.
        second = subprocess.run(["pdftotext", "-f", "2", "-l", "2", "-layout",
                                 os.path.join(self.tmp, "lone.pdf"), "-"],
                                capture_output=True, text=True, check=True).stdout
        shown = page.js("document.querySelector('.interpretation').innerText")
        for line in ("lone.grd: interpretation", "The structure's populations", "Areas"):
            self.assertIn(line, shown)
        pdf_numbers = sorted(numbers(second.split("The structure's populations", 1)[1]
                                     .split("Steepest", 1)[0]))
        html_numbers = sorted(numbers(shown.split("The structure's populations", 1)[1]))
        self.assertEqual(html_numbers, pdf_numbers)
        # Switching the threshold lines off hides their labels with them.
        self.assertGreater(page.js("document.querySelectorAll('.thresholds .label').length"), 0)
        page.js("document.querySelector('[data-switch=\"thresholds\"]').click()")
        self.assertEqual(page.js("[...document.querySelectorAll('.thresholds .label')]"
                                 ".filter(e => e.getBoundingClientRect().width > 0).length"), 0)

    def test_map_beyond_cell_elements_reads_the_array(self):
        grid = os.path.join(self.tmp, "wide.grd")
        rows = planted_rows(200, 90, missing=[(1, 1)])
        for r in range(40, 50):  # a patch of doubtful readings, wider than any block
            rows[r][100:110] = [FAULT] * 10
        write_grid(grid, rows)
        report("--format", "html", grid)
        html = os.path.join(self.tmp, "wide.html")
        cells = 200 * 90
        self.assertLess(os.path.getsize(html), 2 * 1024 * 1024 * cells / 16384)
        page = cdp.Page(self.browser)
        self.addCleanup(page.close)
        seconds = page.open(html)
        page.settle()
        self.assertLess(seconds, 2.0 * max(1, cells / 16384))
        self.assertEqual(page.problems(), [])
        self.assertEqual(page.js("document.querySelectorAll('rect[data-row]').length"), 0)
        self.assertEqual(page.js("document.querySelectorAll('image.blocks').length"), 2)
        # Where row 2, column 3 lies on the map, from the map's own placement.
        x, y = page.js("""(() => { const m = document.querySelector('svg.map');
            const p = m.createSVGPoint(); p.x = 2.5; p.y = 1.5;
            const q = p.matrixTransform(m.getScreenCTM()); return [q.x, q.y]; })()""")
        page.mouse_move(x, y)
        page.settle()
        self.tooltip_names_planted(page)
        x, y = page.js("""(() => { const m = document.querySelector('svg.map');
            const p = m.createSVGPoint(); p.x = 0.5; p.y = 0.5;
            const q = p.matrixTransform(m.getScreenCTM()); return [q.x, q.y]; })()""")
        page.mouse_move(x, y)
        page.settle()
        self.assertIn("missing", page.js(TIP))
        # The class view is the other image of the blocks.
        shown = "getComputedStyle(document.querySelector('image.%s')).display !== 'none'"
        self.assertEqual([page.js(shown % "scale-view"), page.js(shown % "class-view")],
                         [True, False])
        page.js("document.querySelector('[data-switch=\"classes\"]').click()")
        self.assertEqual([page.js(shown % "scale-view"), page.js(shown % "class-view")],
                         [False, True])
        # In the class view the doubtful patch is the grey of no class, as on the PDF page;
        # in the scale view it has the scale's darkest colour.
        for view, want in (("class-view", (150, 150, 150)), ("scale-view", (68, 1, 84))):
            href = page.js("document.querySelector('image.%s').getAttribute('href')" % view)
            w, h, pixels = cdp.png_pixels(base64.b64decode(href.split(",", 1)[1]))
            self.assertEqual(pixels[int(45 * h / 90)][int(105 * w / 200)][:3], want, view)

    def test_several_surveys_in_one_file_overview_first(self):
        directory = os.path.join(self.tmp, "several")
        os.makedirs(directory, exist_ok=True)
        grids = []
        for name, size in (("one", (5, 4)), ("two", (9, 6))):
            grids.append(os.path.join(directory, name + ".grd"))
            write_grid(grids[-1], planted_rows(*size))
        for kind in ("html", "pdf"):
            subprocess.run([BINARY, "--format", kind, *grids], cwd=directory, check=True,
                           capture_output=True)
        page = self.open(os.path.join(directory, "report.html"))
        order = page.js("[...document.querySelectorAll('body > section')].map(s => "
                        "s.className + ':' + s.querySelector('h2').textContent)")
        self.assertEqual(order, ["overview:Overview: 2 surveys",
                                 "survey:" + grids[0], "survey:" + grids[1]])
        self.assertEqual(page.problems(), [])
        # The overview's rows hold the PDF overview's numbers, row by row.
        pdf = subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-layout",
                              os.path.join(directory, "report.pdf"), "-"],
                             capture_output=True, text=True, check=True).stdout
        pdf_rows = [numbers(line.split(".grd", 1)[1]) for line in pdf.splitlines()
                    if re.match(r"\s*\S*(one|two)\.grd", line)]
        html_rows = page.js("""[...document.querySelectorAll('.overview-table tr')].slice(1)
            .map(r => [...r.cells].slice(2).map(c => c.innerText).join(' '))""")
        self.assertEqual(pdf_rows, [numbers(r) for r in html_rows])
        self.assertEqual(len(pdf_rows), 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)

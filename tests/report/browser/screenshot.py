"""The README's picture of an HTML report: the page in headless Chromium with the tooltip of
one cell open, the top of the page down to the plots.

    python3 tests/report/browser/screenshot.py PAGE.html OUT.png ROW COLUMN
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402


def main():
    page_file, out, row, column = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    browser = cdp.Browser()
    try:
        page = cdp.Page(browser, width=900, height=1000)
        page.open(page_file)
        x, y = page.js("""(() => { const b = document.querySelector(
            'rect[data-row="%d"][data-column="%d"]').getBoundingClientRect();
            return [b.x + b.width / 2, b.y + b.height / 2]; })()""" % (row, column))
        page.mouse_move(x, y)
        page.settle()
        bottom = page.js("document.querySelector('.orientation').getBoundingClientRect().bottom")
        with open(out, "wb") as f:
            f.write(page.screenshot({"x": 0, "y": 0, "width": 900, "height": bottom + 8}))
    finally:
        browser.close()


if __name__ == "__main__":
    main()

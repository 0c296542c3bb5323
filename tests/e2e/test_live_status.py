#!/usr/bin/env python3
"""A long split on a real terminal is never a frozen screen: a transmission of thousands of
small surveys is split and converted, and while that runs the status line on row 12 shows
the survey files one after another."""

import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_reception import Logger, Reception, only_row  # noqa: E402

SURVEYS = 1500
STATUS = re.compile(r"^ {9}(?:opening file|creating) File_(\d+)\.(?:raw|dat|grd)")


def test_the_status_lines_show_while_a_long_split_runs():
    transmission = b"\r\n" + b"-1\r\n-57328\r\n-57312\r\n" * SURVEYS
    with tempfile.NamedTemporaryFile(suffix=".log") as source:
        source.write(transmission)
        source.flush()
        with Logger(source.name, "--rate", "115200") as logger:
            with Reception({"HALFCELL_COM1": logger.device}) as s:
                seen = set()
                deadline = time.monotonic() + 120
                while s.exit_status() is None:
                    assert time.monotonic() < deadline, "the split did not end"
                    match = STATUS.match(s.capture()[11])
                    if match:
                        seen.add(int(match.group(1)))
                    time.sleep(0.01)  # a look every few updates is enough
                assert s.wait_exit() == 0
                assert only_row(s.capture(), 12, f" {SURVEYS}  file(s) created"), s.capture()
                # Seen while the program ran: the line changed as the split went on.
                print(f"{len(seen)} surveys seen on row 12, from {min(seen, default=0)}")
                assert len(seen) >= 2, sorted(seen)


if __name__ == "__main__":
    test_the_status_lines_show_while_a_long_split_runs()
    print("ok")

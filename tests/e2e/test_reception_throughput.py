#!/usr/bin/env python3
"""No byte lost at speed: a transmission of about 100 KB, several surveys, sent at 115200
bit/s, is captured and split whole; every survey file holds exactly the fields sent."""

import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_reception import Logger, Reception, only_row  # noqa: E402

SURVEYS = 11
ROWS = 60
READINGS_PER_ROW = 30  # (30 + 1) x (60 + 1) cells: well inside the grid's limit


def make_transmission(rng):
    """The logger's bytes, and the survey files they must give (one field per line)."""
    data = ["\r\n"]
    expected = []
    for _ in range(SURVEYS):
        fields = []
        lines = []
        for _ in range(ROWS):
            row = [str(-rng.randrange(1, 999)) for _ in range(READINGS_PER_ROW)]
            row[rng.randrange(READINGS_PER_ROW)] = "-57296"
            row.append("-57328")
            fields += row
            lines.append(",".join(row) + "\r\n")
        fields.append("-57312")
        lines.append("-57312\r\n")
        data += lines
        expected.append("".join(field + "\r\n" for field in fields).encode())
    return "".join(data).encode(), expected


def test_a_fast_transmission_arrives_whole():
    transmission, expected = make_transmission(random.Random(7))
    assert len(transmission) > 100_000, len(transmission)
    with tempfile.NamedTemporaryFile(suffix=".log") as source:
        source.write(transmission)
        source.flush()
        with Logger(source.name, "--rate", "115200") as logger:
            reception = Reception({"HALFCELL_COM1": logger.device})
            with reception as s:
                s.wait_for(lambda lines: only_row(lines, 12, f" {SURVEYS}  file(s) created"),
                           timeout=120)
                assert s.wait_exit() == 0
                for n, survey in enumerate(expected, start=1):
                    got = reception.read(f"File_{n}.raw")
                    assert got == survey, f"File_{n}.raw differs ({len(got)} of {len(survey)})"
                assert not [name for name in reception.files() if name.endswith(".tmp")]


if __name__ == "__main__":
    test_a_fast_transmission_arrives_whole()
    print("ok")

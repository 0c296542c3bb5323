#!/usr/bin/env python3
"""Writes the survey files and the transmission file of examples/. The readings are made up
(a fixed seed, so the files come out the same every time); the .grd and .dat beside them are
what halfcell converts them to, made with the program itself (README, "Examples")."""

import os
import random
import sys

END_OF_ROW, MISSING, END_OF_SURVEY = "-57328", "-57296", "-57312"


def survey(rows):
    """One field per line, as the program's own survey files hold them."""
    fields = []
    for row in rows:
        fields += row + [END_OF_ROW]
    fields.append(END_OF_SURVEY)
    return "".join(field + "\r\n" for field in fields)


def reading(rng, x, y):
    # A smooth field of potentials with a corroding spot, in mV.
    base = -180 - 2 * x - 3 * y
    spot = -250 if (x - 5) ** 2 + (y - 3) ** 2 < 5 else 0
    return str(base + spot + rng.randrange(-15, 16))


def deck(rng):
    """A small bridge deck: 6 rows of 8, some readings missing, the last row short."""
    rows = [[reading(rng, x, y) for x in range(8)] for y in range(6)]
    for y, x in ((0, 3), (2, 0), (2, 1), (4, 7)):
        rows[y][x] = MISSING
    rows[5] = rows[5][:5]
    return survey(rows)


def wide(rng):
    """A long wall: 3 rows of 64."""
    return survey([[reading(rng, x, y) for x in range(64)] for y in range(3)])


def line(rng):
    """A single line of 10 readings along a beam."""
    return survey([[reading(rng, x, 0) for x in range(10)]])


def limit(rng):
    """The largest grid that converts: the grid holds (nx + 1) x (ny + 1) cells, at most
    16384, so 127 x 127 readings fill it exactly; one more row or column fails with 9."""
    return survey([[str(-100 - rng.randrange(400)) for _ in range(127)] for _ in range(127)])


def main(directory):
    rng = random.Random(1994)
    surveys = {"deck": deck(rng), "wide": wide(rng), "line": line(rng), "limit": limit(rng)}
    for name, text in surveys.items():
        with open(os.path.join(directory, f"{name}.raw"), "wb") as out:
            out.write(text.encode())
    # What the logger sends after its run of "Z": a line end, then the surveys.
    with open(os.path.join(directory, "three_surveys.log"), "wb") as out:
        out.write(("\r\n" + surveys["deck"] + surveys["wide"] + surveys["line"]).encode())


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples")

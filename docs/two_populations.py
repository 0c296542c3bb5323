#!/usr/bin/env python3
"""Writes two_populations.grd: a 60 x 40 deck at 0.5 m whose readings come from two normal
populations, passive at -150 +- 30 mV and active at -450 +- 40 mV, the active ones in two
corroding patches that take 30 % of the deck; the survey of the README's interpretation
pictures."""
import math
import random

random.seed(24)
NX, NY = 60, 40
# Each cell's distance into the patches; the 30 % nearest their centres are active.
depth = []
for r in range(NY):
    for c in range(NX):
        a = math.hypot((c - 16) / 1.3, r - 14)
        b = math.hypot(c - 45, (r - 28) / 1.2)
        depth.append(min(a, b))
order = sorted(range(NX * NY), key=lambda k: depth[k])
active = set(order[: int(0.3 * NX * NY)])
cells = [random.gauss(-450, 40) if k in active else random.gauss(-150, 30)
         for k in range(NX * NY)]
with open("two_populations.grd", "w", newline="") as f:
    f.write("DSAA\r\n%d %d\r\n0 %g\r\n0 %g\r\n%.1f %.1f\r\n"
            % (NX, NY, (NX - 1) * 0.5, (NY - 1) * 0.5, min(cells), max(cells)))
    # The DSAA file's first row is the deck's bottom row.
    for r in reversed(range(NY)):
        f.write(" ".join("%.1f" % v for v in cells[r * NX:(r + 1) * NX]) + "\r\n")

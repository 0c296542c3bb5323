#!/usr/bin/env python3
"""While the program waits for the logger it sleeps: over a few seconds at the waiting screen
it uses less than 1% of one core (user and system time of all its threads)."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_reception import TWO_SURVEYS, Logger, Reception  # noqa: E402

MEASURE_SECONDS = 3.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        # The command name may hold blanks; the fields after its closing parenthesis are fixed.
        fields = f.read().rsplit(")", 1)[1].split()
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) / os.sysconf("SC_CLK_TCK")


def test_waiting_for_the_logger_uses_under_one_percent_of_a_core():
    with Logger(TWO_SURVEYS, "--wait-key") as logger:
        with Reception({"HALFCELL_COM1": logger.device}) as s:
            s.wait_for("PRESS F1 to ABORT")
            pid = s.pid()
            start_cpu, start = cpu_seconds(pid), time.monotonic()
            time.sleep(MEASURE_SECONDS)
            used = cpu_seconds(pid) - start_cpu
            elapsed = time.monotonic() - start
            assert s.exit_status() is None
            share = used / elapsed
            print(f"cpu {used:.3f} s over {elapsed:.2f} s = {share:.2%}")
            assert share < 0.01, f"{share:.2%} of a core while waiting"


if __name__ == "__main__":
    test_waiting_for_the_logger_uses_under_one_percent_of_a_core()
    print("ok")

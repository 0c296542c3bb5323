#!/usr/bin/env python3
"""Signals from outside end a run in order: a capture in progress is kept as far as it was
received, the terminal is restored and the exit status is 128 + n."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_reception import TWO_SURVEYS, Logger, Reception, capture_files  # noqa: E402


def test_an_ending_signal_during_the_capture_keeps_what_arrived():
    with open(TWO_SURVEYS, "rb") as f:
        data = f.read()
    for signum in (signal.SIGTERM, signal.SIGHUP):
        with Logger(TWO_SURVEYS, "--rate", "115200", "--stop-after", "20") as logger:
            reception = Reception({"HALFCELL_COM1": logger.device})
            with reception as s:
                # Written once the program's port has taken every byte: the run of four "Z"
                # and 20 bytes of data.
                assert logger.process.stdout.readline().strip() == "sent 24 bytes"
                s.signal(signum)
                assert s.wait_exit() == 128 + signum
                assert s.terminal_restored()
                names = capture_files(reception)
                assert len(names) == 1, reception.files()
                # The character that ended the run of "Z" is not stored.
                assert reception.read(names[0]) == b"ZZZ\r\n" + data[1:20], signum.name


if __name__ == "__main__":
    test_an_ending_signal_during_the_capture_keeps_what_arrived()
    print("ok")

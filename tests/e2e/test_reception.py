#!/usr/bin/env python3
"""Menu option 1 end to end: the real program in tmux receives from the bench logger on a
pseudo-terminal; checks the files it leaves, the screens and the exit status."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmuxlib import TmuxSession, run_test_functions  # noqa: E402

BINARY = os.environ["HALFCELL_BINARY"]
LOGGER = os.environ["HALFCELL_BENCH_LOGGER"]
FIXTURES = os.environ["HALFCELL_FIXTURES"]
TWO_SURVEYS = os.path.join(FIXTURES, "reception", "two_surveys.log")

# The worked example survey (two rows: -250, -240, missing; -230) and a one-cell survey.
ZONE = " " * 11
EXPECTED_TWO_SURVEYS = {
    "File_1.raw": b"-250\r\n-240\r\n-57296\r\n-57328\r\n-230\r\n-57328\r\n-57312\r\n",
    "File_1.grd": b"DSAA\r\n 3  2 \r\n0 2\r\n0 1\r\n-250 -230\r\n"
                  b"-230  1.70141E+38  1.70141E+38 \r\r\n-250 -240  1.70141E+38 \r\r\n",
    "File_1.dat": (f" 0 {ZONE} 0 {ZONE}-230 \r\n"
                   f" 1 {ZONE} 0 \r\n"
                   f" 2 {ZONE} 0 \r\n"
                   f" 0 {ZONE} 1 {ZONE}-250 \r\n"
                   f" 1 {ZONE} 1 {ZONE}-240 \r\n"
                   f" 2 {ZONE} 1 \r\n").encode(),
    "File_2.raw": b"-100\r\n-57328\r\n-57312\r\n",
    "File_2.grd": b"DSAA\r\n 1  1 \r\n0 0\r\n0 0\r\n-100 -100\r\n-100 \r\r\n",
    "File_2.dat": f" 0 {ZONE} 0 {ZONE}-100 \r\n".encode(),
}


class Logger:
    """The bench logger on its own pseudo-terminal; `device` is the path to give the program."""

    def __init__(self, data_path, *options):
        self.process = subprocess.Popen([LOGGER, *options, data_path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.device = self.process.stdout.readline().strip()
        if not self.device.startswith("/"):
            self.close()
            raise AssertionError(f"the bench logger gave no device: {self.device!r}")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Reception:
    """A directory of its own, the program started in it, option 1 chosen and the port key
    pressed."""

    def __init__(self, env, port_key="1"):
        self.directory = tempfile.mkdtemp(prefix="halfcell-reception-")
        self.session = TmuxSession([BINARY], cwd=self.directory, env=env)
        self.port_key = port_key

    def __enter__(self):
        self.session.start()
        s = self.session
        s.wait_for("Quit to DOS")
        s.send_text("1")
        s.wait_for("Select Communications port 1 or 2")
        s.send_text(self.port_key)
        return s

    def __exit__(self, *exc):
        self.session.close()
        shutil.rmtree(self.directory, ignore_errors=True)
        return False

    def files(self):
        return sorted(os.listdir(self.directory))

    def read(self, name):
        with open(os.path.join(self.directory, name), "rb") as f:
            return f.read()


def capture_files(reception):
    return [name for name in reception.files() if name.endswith(".tmp")]


def only_row(lines, row, text):
    """True when the screen is blank but for `text` at the start of `row` (column 10)."""
    expected = [" " * 80] * 25
    expected[row - 1] = (" " * 9 + text).ljust(80)
    return lines == expected


def test_two_surveys_are_split_and_converted():
    with Logger(TWO_SURVEYS, "--rate", "9600") as logger:
        reception = Reception({"HALFCELL_COM1": logger.device})
        with reception as s:
            s.wait_for(lambda lines: only_row(lines, 12, " 2  file(s) created"), timeout=30)
            assert s.wait_exit() == 0
            assert reception.files() == sorted(EXPECTED_TWO_SURVEYS), reception.files()
            for name, expected in EXPECTED_TWO_SURVEYS.items():
                assert reception.read(name) == expected, (name, reception.read(name))


def test_abort_keys_before_and_during_the_capture():
    for key in ("F1", "Escape"):
        # Before: the logger holds the line but never sends.
        with Logger(TWO_SURVEYS, "--wait-key") as logger:
            reception = Reception({"HALFCELL_COM1": logger.device})
            with reception as s:
                s.wait_for("PRESS F1 to ABORT")
                assert len(capture_files(reception)) == 1
                waiting = s.capture()
                s.send_key(key)
                assert s.wait_exit() == 0, key
                assert s.capture() == waiting, key  # no message
                assert reception.files() == [], (key, reception.files())
        # During: the logger stops in the middle of the data.
        with Logger(TWO_SURVEYS, "--stop-after", "20") as logger:
            reception = Reception({"HALFCELL_COM1": logger.device})
            with reception as s:
                # The chunk counter stands at row 16, column 17 once chunks are stored.
                s.wait_for(lambda lines: lines[15][16:19].strip().isdigit())
                s.send_key(key)
                lines = s.wait_for("HIT ANY KEY TO CONTINUE")
                assert lines[13].startswith(" " * 9 + "Reception terminated by user"), key
                assert reception.files() == [], (key, reception.files())
                s.send_text("x")
                assert s.wait_exit() == 0, key
                assert reception.files() == [], (key, reception.files())


def test_ctrl_c_in_the_waits_for_the_logger_ends_as_sigint_with_the_capture_kept():
    with open(TWO_SURVEYS, "rb") as f:
        transmission = f.read()
    # The character that ends the run of Z is the head's line end; what arrived is kept.
    received = b"ZZZ\r\n" + transmission[1:20]
    for options, kept in ((["--wait-key"], b""), (["--stop-after", "20"], received)):
        with Logger(TWO_SURVEYS, *options) as logger:
            reception = Reception({"HALFCELL_COM1": logger.device})
            with reception as s:
                if kept:
                    s.wait_for(lambda lines: lines[15][16:19].strip().isdigit())
                else:
                    s.wait_for("PRESS F1 to ABORT")
                s.send_key("CtrlC")
                assert s.wait_exit() == 130, options
                assert s.terminal_restored(), options
                captures = capture_files(reception)
                assert reception.files() == captures and len(captures) == 1, reception.files()
                got = reception.read(captures[0])
                # The line may still be delivering the 20 bytes: a chunk at least, in order.
                assert kept.startswith(got) and len(got) >= min(len(kept), 6), (options, got)


def test_a_z_in_the_data_deletes_the_capture_and_asks_for_the_port_again():
    with Logger(TWO_SURVEYS, "--z-in-data", "10") as logger:
        reception = Reception({"HALFCELL_COM1": logger.device})
        with reception as s:
            lines = s.wait_for("HIT ANY KEY TO CONTINUE")
            assert lines[11] == (" " * 9 + "Bad character received Re transmit").ljust(80)
            assert capture_files(reception) == []
            s.send_text("x")
            s.wait_for(lambda lines: only_row(lines, 12, "Select Communications port 1 or 2"))
            assert s.exit_status() is None


def test_a_logger_that_goes_away_mid_transmission_restarts_the_reception():
    logger = Logger(TWO_SURVEYS, "--stop-after", "20")
    reception = Reception({"HALFCELL_COM1": logger.device})
    with reception as s:
        s.wait_for(lambda lines: lines[15][16:19].strip().isdigit())
        logger.close()
        lines = s.wait_for("HIT ANY KEY TO CONTINUE")
        assert lines[11] == (" " * 9 + "Device Error Re transmit").ljust(80), lines[11]
        s.send_text("x")
        s.wait_for(lambda lines: only_row(lines, 12, "Select Communications port 1 or 2"))
        assert capture_files(reception) == []


def test_port_two_without_a_device_shows_68_and_ends():
    with Logger(TWO_SURVEYS, "--wait-key") as logger:
        env = {"HALFCELL_COM1": logger.device, "HALFCELL_COM2": "/nonexistent/tty"}
        reception = Reception(env, port_key="2")
        with reception as s:
            assert s.wait_exit() == 1  # the reception's failure report
            lines = s.capture()
            assert lines[11].startswith(" " * 9 + "Port  2  Selected"), lines[11]
            assert lines[12] == " 68".ljust(80), lines[12]
            assert reception.files() == []


if __name__ == "__main__":
    run_test_functions(globals())

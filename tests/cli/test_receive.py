#!/usr/bin/env python3
"""halfcell receive against the bench logger on a pseudo-terminal: a three-survey
transmission gives the example surveys and their files (status 0); --timeout with no logger
is status 3, and so is a logger that falls silent half-way (its capture kept, and with
--keep-going the next transmission still received); --keep-going puts each transmission in a
directory of its own and SIGTERM ends it with 143 and nothing lost; the device's lock file is
honoured, taken over when stale, held while the port is open and removed at the end; an
interrupted call on the line is made again."""

import fcntl
import os
import queue
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import script_tests  # noqa: E402

BINARY = os.environ["HALFCELL_BINARY"]
LOGGER = os.environ["HALFCELL_BENCH_LOGGER"]
EXAMPLES = os.environ["HALFCELL_EXAMPLES"]
TRANSMISSION = os.path.join(EXAMPLES, "three_surveys.log")
# The surveys of the example transmission, in the order they are sent.
TRANSMITTED = ["deck", "wide", "line"]
# Each needs a mount namespace or strace on an unsanitized program: ctest runs it alone.
SEPARATE_TESTS = (
    "test_a_split_on_a_full_disk_says_how_to_split_the_kept_capture_again",
    "test_an_interrupted_call_on_the_line_is_made_again",
)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def expected_files():
    files = {}
    for n, base in enumerate(TRANSMITTED, start=1):
        for extension in (".raw", ".grd", ".dat"):
            files[f"File_{n}{extension}"] = read(os.path.join(EXAMPLES, base + extension))
    return files


def files_of(directory):
    return {name: read(os.path.join(directory, name)) for name in os.listdir(directory)}


def wait_until(condition, timeout=30.0, what="condition"):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class Logger:
    def __init__(self, *options, stdin=subprocess.DEVNULL):
        self.process = subprocess.Popen([LOGGER, "--rate", "115200", *options, TRANSMISSION],
                                        stdout=subprocess.PIPE, stdin=stdin, text=True)
        self.device = self.process.stdout.readline().strip()
        assert self.device.startswith("/dev/"), self.device

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=10)
        if self.process.stdin:
            self.process.stdin.close()


class Line:
    """A pseudo-terminal that the test writes as the logger would, and the receiver's
    standard error read line by line as it comes."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.device = os.ttyname(self.slave)
        self.lines = queue.Queue()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.close(self.master)
        os.close(self.slave)

    def listen(self, process):
        def pump():
            for line in process.stderr:
                self.lines.put(line.rstrip("\n"))
        threading.Thread(target=pump, daemon=True).start()

    def expect(self, wanted, timeout=20.0):
        """Waits for a line that `wanted` accepts; gives it."""
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            try:
                line = self.lines.get(timeout=max(deadline - time.monotonic(), 0.01))
            except queue.Empty:
                raise AssertionError(f"no such line within {timeout} s; saw {seen}")
            seen.append(line)
            if wanted(line):
                return line

    def send(self, data):
        os.write(self.master, data)

    def wait_taken(self, timeout=20.0):
        """Until the receiver has read everything sent: its input queue stays empty."""
        deadline = time.monotonic() + timeout
        empty_since = None
        while True:
            waiting = struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0" * 4))[0]
            now = time.monotonic()
            empty_since = (empty_since or now) if waiting == 0 else None
            if empty_since is not None and now - empty_since >= 0.1:
                return
            if now > deadline:
                raise AssertionError(f"{waiting} bytes never read")
            time.sleep(0.01)


class Scratch:
    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="halfcell-receive-")
        self.locks = os.path.join(self.path, "locks")
        self.data = os.path.join(self.path, "data")
        os.mkdir(self.locks)
        os.mkdir(self.data)
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    def env(self):
        return dict(os.environ, HALFCELL_LOCK_DIR=self.locks)

    def start(self, *arguments):
        return subprocess.Popen([BINARY, "receive", "--dir", self.data, *arguments],
                                env=self.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def run(self, *arguments, timeout=60):
        process = self.start(*arguments)
        _, err = process.communicate(timeout=timeout)
        return process.returncode, err

    def lock_path(self, device):
        return os.path.join(self.locks, "LCK.." + os.path.realpath(device)[5:].replace("/", "_"))


def test_a_three_survey_transmission_gives_its_files():
    with Scratch() as scratch, Logger() as logger:
        status, err = scratch.run("--port", logger.device)
        assert status == 0, err
        assert files_of(scratch.data) == expected_files(), sorted(os.listdir(scratch.data))
        lines = err.splitlines()
        assert lines[0] == f"waiting for the logger on {logger.device} (press XMIT on the logger)"
        assert "start of transmission seen" in lines
        assert lines[-4:] == ["File_1.raw -> File_1.grd, File_1.dat",
                              "File_2.raw -> File_2.grd, File_2.dat",
                              "File_3.raw -> File_3.grd, File_3.dat",
                              "3 file(s) created"], lines
        assert os.listdir(scratch.locks) == []


def test_a_spoiled_transmission_restarts_without_a_key():
    with Scratch() as scratch, Logger("--z-in-data", "10", "--resend") as logger:
        status, err = scratch.run("--port", logger.device)
        assert status == 0, err
        said = f"{logger.device}: Bad character received Re transmit; receiving again"
        assert said in err.splitlines(), err
        assert err.count("start of transmission seen") == 2, err
        assert files_of(scratch.data) == expected_files(), sorted(os.listdir(scratch.data))


def test_no_logger_within_the_timeout_is_status_3():
    master, slave = os.openpty()  # a line where nothing ever arrives
    try:
        with Scratch() as scratch:
            started = time.monotonic()
            status, err = scratch.run("--port", os.ttyname(slave), "--timeout", "2", timeout=20)
            took = time.monotonic() - started
            assert status == 3, (status, err)
            assert 1.9 <= took < 10, took
            assert err.splitlines()[-1] == "no transmission within the timeout", err
            assert os.listdir(scratch.data) == [] and os.listdir(scratch.locks) == []
    finally:
        os.close(master)
        os.close(slave)


def test_a_logger_silent_half_way_keeps_the_capture_and_is_status_3():
    transmission = read(TRANSMISSION)
    with Scratch() as scratch, Logger("--stop-after", "200", stdin=subprocess.PIPE) as logger:
        started = time.monotonic()
        status, err = scratch.run("--port", logger.device, "--timeout", "3", timeout=30)
        took = time.monotonic() - started
        assert status == 3, (status, err)
        assert took < 10, took
        captures = os.listdir(scratch.data)
        assert len(captures) == 1 and captures[0].endswith(".tmp"), captures
        # The run of "Z" is the logger's; the character that ends it is dropped.
        kept = read(os.path.join(scratch.data, captures[0]))
        assert kept == b"ZZZ\r\n" + transmission[1:200], kept
        assert err.splitlines()[-1] == (f"{captures[0]}: nothing from the logger for 3 s; "
                                        f"the capture is kept with {len(kept)} bytes"), err
        assert os.listdir(scratch.locks) == []


def test_keep_going_receives_the_next_transmission_after_a_silent_logger():
    transmission = read(TRANSMISSION)
    with Scratch() as scratch, Line() as line:
        process = scratch.start("--port", line.device, "--timeout", "2", "--keep-going")
        line.listen(process)
        try:
            line.expect(lambda l: l.startswith("waiting for the logger"))
            line.send(b"ZZZZ" + transmission[:200])
            stalled = line.expect(lambda l: "nothing from the logger" in l)
            assert stalled.endswith("the capture is kept with 204 bytes"), stalled
            line.expect(lambda l: l.startswith("transmission kept in "))
            line.expect(lambda l: l.startswith("waiting for the logger"))
            line.send(b"ZZZZ" + transmission)
            line.wait_taken()
            line.send(b"\x1a")
            line.expect(lambda l: l == "3 file(s) created")
            line.expect(lambda l: l.startswith("transmission kept in "))
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=20)
        assert process.returncode == -signal.SIGTERM, process.returncode

        kept = {}
        for directory in os.listdir(scratch.data):
            kept[directory] = files_of(os.path.join(scratch.data, directory))
        stalled = [files for files in kept.values() if "File_1.raw" not in files]
        received = [files for files in kept.values() if "File_1.raw" in files]
        assert len(stalled) == 1 and len(received) == 1, {d: sorted(f) for d, f in kept.items()}
        assert list(stalled[0].values()) == [b"ZZZ\r\n" + transmission[1:200]], stalled
        assert received[0] == expected_files(), sorted(received[0])


def check_a_failed_split(name, run):
    """A split that `run` makes fail says how to split the kept capture again."""
    transmission = read(TRANSMISSION)
    with Scratch() as scratch, Logger() as logger:
        status, err, listed = run(scratch, logger)
        assert status == 1, (name, status, err)
        captures = [f for f in listed if f.endswith(".tmp")]
        assert len(captures) == 1, (name, listed)
        said = err.splitlines()[-1]
        assert said.startswith(os.path.join(scratch.data, captures[0]) + ": error "), said
        assert said.endswith("; the capture is kept; split it again with: halfcell split "
                             + captures[0]), (name, said)
        if name == "disk full":
            assert ": error 61: Disk full (in " in said, said
        else:
            kept = read(os.path.join(scratch.data, captures[0]))
            assert kept == b"ZZZ\r\n" + transmission[1:] + b"\x1a", name


def test_a_split_that_fails_says_how_to_split_the_kept_capture_again():
    def in_the_way(scratch, logger):
        # A directory where the second grid goes: that survey cannot be put in place.
        os.makedirs(os.path.join(scratch.data, "File_2.grd", "x"))
        process = scratch.start("--port", logger.device)
        _, err = process.communicate(timeout=60)
        return process.returncode, err, os.listdir(scratch.data)

    check_a_failed_split("in the way", in_the_way)


def test_a_split_on_a_full_disk_says_how_to_split_the_kept_capture_again():
    def disk_full(scratch, logger):
        # A tmpfs of two pages, in a mount namespace of the run's own: the capture fits, the
        # first survey's files do not.
        script = ('mount -t tmpfs -o size=8k tmpfs "$1" && cd "$1" && '
                  '"$2" receive --port "$3"; status=$?; ls -a; exit $status')
        result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", scratch.data,
                                 BINARY, logger.device], env=scratch.env(), text=True,
                                capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        return result.returncode, result.stderr, result.stdout.split()

    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        raise unittest.SkipTest("unshare -m is not allowed here")
    check_a_failed_split("disk full", disk_full)


def test_a_device_that_is_not_there_is_named():
    with Scratch() as scratch:
        nowhere = os.path.join(scratch.path, "ttyNOPE")
        status, err = scratch.run("--port", nowhere, "--timeout", "1")
        assert (status, err.splitlines()[-1]) == (1, f"{nowhere}: error 68: Device unavailable"), \
            err
        assert os.listdir(scratch.data) == [], os.listdir(scratch.data)


def test_a_directory_that_cannot_be_entered_is_a_usage_error():
    with Scratch() as scratch:
        plain = os.path.join(scratch.path, "plain")
        with open(plain, "w") as f:
            f.write("not a directory")
        for directory, reason in ((os.path.join(scratch.path, "missing"),
                                   "No such file or directory"),
                                  (plain, "Not a directory")):
            result = subprocess.run([BINARY, "receive", "--dir", directory, "--timeout", "1"],
                                    env=scratch.env(), stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=60)
            assert (result.returncode, result.stderr) == (
                2, f"halfcell receive: --dir {directory}: {reason}\n"), (directory, result)
        assert sorted(os.listdir(scratch.path)) == ["data", "locks", "plain"]
        assert os.listdir(scratch.locks) == [], os.listdir(scratch.locks)


def test_keep_going_puts_each_transmission_in_its_own_directory_until_sigterm():
    transmission = read(TRANSMISSION)
    with Scratch() as scratch, Logger("--resend") as logger:
        process = scratch.start("--port", logger.device, "--keep-going")

        def complete():
            return [d for d in os.listdir(scratch.data)
                    if "File_3.dat" in os.listdir(os.path.join(scratch.data, d))]
        wait_until(lambda: len(complete()) >= 2, what="two transmissions")
        process.send_signal(signal.SIGTERM)
        _, err = process.communicate(timeout=20)
        assert process.returncode == -signal.SIGTERM, (process.returncode, err)  # 143 in a shell

        directories = sorted(os.listdir(scratch.data))
        assert len(complete()) >= 2, directories
        for directory in directories:
            assert len(directory) >= 19 and directory[4] == "-" and directory[10] == "_", directory
            files = files_of(os.path.join(scratch.data, directory))
            if "File_3.dat" in files:
                assert files == expected_files(), (directory, sorted(files))
                continue
            # One that SIGTERM interrupted keeps what had arrived, and nothing half written.
            captures = [name for name in files if name.endswith(".tmp")]
            assert len(captures) == 1, (directory, sorted(files))
            assert (b"ZZZ\r\n" + transmission).startswith(files[captures[0]]), directory
            for name, data in files.items():
                assert name in captures or data == expected_files().get(name), (directory, name)
        assert os.listdir(scratch.locks) == []


def test_lock_files():
    master, slave = os.openpty()
    device = os.ttyname(slave)
    try:
        with Scratch() as scratch:
            lock = scratch.lock_path(device)
            # A live process holds it: 55, and its lock stays.
            sleeper = subprocess.Popen(["sleep", "60"])
            try:
                with open(lock, "w") as f:
                    f.write("%10d\n" % sleeper.pid)
                status, err = scratch.run("--port", device, "--timeout", "1")
                said = (f"{device}: error 55: File already open "
                        f"(locked by process {sleeper.pid} (sleep))")
                assert (status, err.splitlines()[-1]) == (1, said), err
                assert read(lock) == b"%10d\n" % sleeper.pid
            finally:
                sleeper.kill()
                sleeper.wait()

            # Now stale: taken over, held with our id while the port is open, then removed.
            process = scratch.start("--port", device, "--timeout", "5")
            wait_until(lambda: os.path.exists(lock) and read(lock) == b"%10d\n" % process.pid,
                       what="the lock taken over")
            # A second receiver on the port in use.
            status, err = scratch.run("--port", device, "--timeout", "1")
            said = (f"{device}: error 55: File already open "
                    f"(locked by process {process.pid} (halfcell))")
            assert (status, err.splitlines()[-1]) == (1, said), err
            process.send_signal(signal.SIGTERM)
            process.communicate(timeout=20)
            assert process.returncode == -signal.SIGTERM
            assert not os.path.exists(lock), os.listdir(scratch.locks)
    finally:
        os.close(master)
        os.close(slave)


def test_an_interrupted_call_on_the_line_is_made_again():
    # EINTR from the device's own calls (strace -P leaves every other call alone), at each of
    # the first turns and one later in the transmission: made again, not a failure.
    if shutil.which("strace") is None or "log_path=" in os.environ.get("ASAN_OPTIONS", ""):
        raise unittest.SkipTest("no strace, or the program is sanitized")
    calls = "openat,ioctl,flock,read"
    for when in (1, 2, 3, 4, 40):
        with Scratch() as scratch, Logger() as logger:
            result = subprocess.run(
                ["strace", "-f", "-o", os.devnull, "-P", logger.device, "-e", "trace=" + calls,
                 "-e", f"inject={calls}:error=EINTR:when={when}",
                 BINARY, "receive", "--dir", scratch.data, "--port", logger.device],
                env=scratch.env(), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                timeout=60)
            assert result.returncode == 0, (when, result.stderr)
            assert files_of(scratch.data) == expected_files(), (when, result.stderr)


if __name__ == "__main__":
    script_tests.function_main([
        test_a_three_survey_transmission_gives_its_files,
        test_a_spoiled_transmission_restarts_without_a_key,
        test_no_logger_within_the_timeout_is_status_3,
        test_a_logger_silent_half_way_keeps_the_capture_and_is_status_3,
        test_keep_going_receives_the_next_transmission_after_a_silent_logger,
        test_a_split_that_fails_says_how_to_split_the_kept_capture_again,
        test_a_split_on_a_full_disk_says_how_to_split_the_kept_capture_again,
        test_a_device_that_is_not_there_is_named,
        test_a_directory_that_cannot_be_entered_is_a_usage_error,
        test_keep_going_puts_each_transmission_in_its_own_directory_until_sigterm,
        test_lock_files,
        test_an_interrupted_call_on_the_line_is_made_again,
    ], SEPARATE_TESTS)

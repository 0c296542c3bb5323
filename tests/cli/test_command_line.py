#!/usr/bin/env python3
"""The command line of both programs, run on a pseudo-terminal as from a shell: --help and
--version print and exit 0 without touching the terminal; anything else is a one-line usage
error and exit status 2; nothing but plain text ever reaches the terminal."""

import os
import shutil
import subprocess
import tempfile
import termios

BINARY = os.environ["HALFCELL_BINARY"]
LOGGER = os.environ["HALFCELL_BENCH_LOGGER"]
VERSION = os.environ["HALFCELL_VERSION"]


def run_on_terminal(argv):
    """Runs argv with its standard input on a fresh pseudo-terminal and its output in pipes;
    gives the exit status, stdout, stderr and whether the terminal's modes changed."""
    master, slave = os.openpty()
    try:
        before = termios.tcgetattr(slave)
        result = subprocess.run(argv, stdin=slave, capture_output=True, timeout=10)
        after = termios.tcgetattr(slave)
    finally:
        os.close(slave)
        os.close(master)
    return result.returncode, result.stdout.decode(), result.stderr.decode(), before != after


def run_with_terminal_output(argv):
    """Runs argv with standard output on a pseudo-terminal; gives what the terminal got."""
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    received = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO: every slave descriptor is closed
            break
        if not chunk:
            break
        received += chunk
    status = process.wait(timeout=10)
    os.close(master)
    return status, received, before


def test_help_and_version():
    for program, name in ((BINARY, "halfcell"), (LOGGER, "halfcell-logger")):
        status, out, err, changed = run_on_terminal([program, "--version"])
        assert (status, out, err, changed) == (0, f"{name} {VERSION}\n", "", False), \
            (program, status, out, err, changed)
        status, out, err, changed = run_on_terminal([program, "--help"])
        assert (status, err, changed) == (0, "", False), (program, status, err, changed)
        assert out.startswith(f"Usage: {name} "), out[:80]
        too_wide = [line for line in out.splitlines() if len(line) >= 80]
        assert not too_wide, (program, too_wide)  # it is read on an 80-column terminal
        assert run_on_terminal([program, "-h"]) == (0, out, "", False), program

    status, out, _, _ = run_on_terminal([BINARY, "--help"])
    for needed in ("HALFCELL_COM1", "--version", "Exit status", "convert", "receive", "ports"):
        assert needed in out, needed


def test_each_command_answers_help_with_its_usage_line():
    # The line the program's own --help gives the command, carried-on lines joined.
    _, out, _, _ = run_on_terminal([BINARY, "--help"])
    usage_block = out[len("Usage: "):out.index("\n\n")].replace("\n", " ")
    for command in ("convert", "receive", "ports", "split"):
        for asked in ("--help", "-h"):
            status, said, err, changed = run_on_terminal([BINARY, command, asked])
            assert (status, err, changed) == (0, "", False), (command, asked, status, err)
            assert said.startswith(f"usage: halfcell {command}") and said.count("\n") == 1, \
                (command, asked, said)
            line = " ".join(said[len("usage: "):].split())
            assert line in " ".join(usage_block.split()), (command, line)


def test_help_shows_the_port_mapping_in_force():
    environment = {k: v for k, v in os.environ.items() if not k.startswith("HALFCELL_COM")}
    cases = [
        ([], {}, "/dev/ttyS0  (default)", "/dev/ttyS1  (default)"),
        ([], {"HALFCELL_COM2": "/dev/ttyUSB3"}, "/dev/ttyS0  (default)",
         "/dev/ttyUSB3  (from HALFCELL_COM2)"),
        # The option wins over the variable.
        (["--com1", "/dev/ttyACM0"], {"HALFCELL_COM1": "/dev/ttyUSB3"},
         "/dev/ttyACM0  (from --com1)", "/dev/ttyS1  (default)"),
    ]
    for options, variables, com1, com2 in cases:
        result = subprocess.run([BINARY, *options, "--help"], capture_output=True, text=True,
                                env={**environment, **variables}, timeout=10)
        assert result.returncode == 0, result
        assert f"  COM1  {com1}\n" in result.stdout, (options, variables, result.stdout)
        assert f"  COM2  {com2}\n" in result.stdout, (options, variables, result.stdout)


def test_bench_logger_errors_are_one_line_each():
    status, out, err, _ = run_on_terminal([LOGGER, "/"])
    assert (status, out, err) == (1, "", "halfcell-logger: /: Is a directory\n"), (status, err)
    # A name comes back with its controls, 8-bit controls and stray bytes as "?".
    status, out, err, _ = run_on_terminal([LOGGER, b"/none/\x1b[31m\xc2\x9bx\xff"])
    assert (status, out, err) == (1, "", "halfcell-logger: /none/?[31m??x?: No such file or "
                                  "directory\n"), (status, err)
    status, out, err, _ = run_on_terminal([LOGGER, "--rate"])
    lines = err.splitlines()
    assert status == 2 and out == "" and len(lines) == 3, (status, err)
    assert lines[0].startswith("halfcell-logger: ") and lines[1].startswith("usage: "), lines
    assert lines[2] == "Try 'halfcell-logger --help' for more information.", lines


def test_bench_logger_warns_of_a_file_whose_first_byte_the_receiver_drops():
    # The receiver drops the character that ends the run of "Z": a file that begins with a
    # reading instead of a line end would lose that reading's first byte without a word.
    directory = tempfile.mkdtemp(prefix="halfcell-logger-warning-")
    try:
        for contents, warned in ((b"-180\r\n-57312\r\n", True),
                                 (b"\r\n-180\r\n-57312\r\n", False)):
            path = os.path.join(directory, "survey.raw")
            with open(path, "wb") as f:
                f.write(contents)
            process = subprocess.Popen([LOGGER, path], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                # The device comes after any warning: once it is there, stderr holds it.
                assert process.stdout.readline().startswith(b"/dev/"), contents
            finally:
                process.terminate()
                _, err = process.communicate(timeout=10)
            expected = (f"halfcell-logger: warning: {path} does not begin with a line end; the "
                        "receiver drops the character after the run of \"Z\", so its first byte "
                        "is lost\n") if warned else ""
            assert err.decode() == expected, (contents, err)
    finally:
        shutil.rmtree(directory)


def test_help_on_a_terminal_writes_plain_text_only():
    status, received, _ = run_with_terminal_output([BINARY, "--help"])
    assert status == 0
    assert b"\x1b" not in received, received[:80]
    assert received.startswith(b"Usage: halfcell"), received[:80]


def test_anything_else_is_a_usage_error():
    cases = [
        ["-x"],
        ["--halp"],
        ["survey.raw"],
        ["--help", "--version"],
        ["-h", "ports"],
        ["--version", "extra"],
        ["-"],
        ["--"],
        ["\x1b]0;title\x07"],  # a control sequence in an argument is not echoed as it is
        ["--com1"],
        ["--com2", "/dev/ttyS1", "survey.raw"],
        ["Convert"],
    ]
    for arguments in cases:
        status, out, err, changed = run_on_terminal([BINARY, *arguments])
        assert status == 2 and out == "" and not changed, (arguments, status, out)
        assert err.count("\n") == 1 and err.startswith("halfcell: "), (arguments, err)
        assert "usage: halfcell" in err, (arguments, err)
        assert "\x1b" not in err and "\x07" not in err, (arguments, err)


if __name__ == "__main__":
    test_help_and_version()
    test_each_command_answers_help_with_its_usage_line()
    test_help_shows_the_port_mapping_in_force()
    test_bench_logger_errors_are_one_line_each()
    test_help_on_a_terminal_writes_plain_text_only()
    test_anything_else_is_a_usage_error()
    print("ok")

#!/usr/bin/env python3
"""halfcell split CAPTURE as a user runs it: a kept capture becomes its surveys and is
deleted; every failure is one line that begins with the capture's name, keeps the capture as
it was and is status 1."""

import os
import shutil
import subprocess
import tempfile

BINARY = os.environ["HALFCELL_BINARY"]
EXAMPLES = os.environ["HALFCELL_EXAMPLES"]
# What a reception keeps of the example transmission: the head, every byte after the one
# that ended the run of "Z", the end character.
with open(os.path.join(EXAMPLES, "three_surveys.log"), "rb") as f:
    CAPTURE = b"ZZZ\r\n" + f.read()[1:] + b"\x1a"


def split(directory, name):
    result = subprocess.run([BINARY, "split", name], cwd=directory, capture_output=True,
                            text=True, stdin=subprocess.DEVNULL, timeout=60)
    return result.returncode, result.stderr.splitlines()


def test_a_kept_capture_is_split_and_deleted():
    directory = tempfile.mkdtemp(prefix="halfcell-split-")
    try:
        with open(os.path.join(directory, "10_00_00.tmp"), "wb") as f:
            f.write(CAPTURE)
        status, lines = split(directory, "10_00_00.tmp")
        assert (status, lines[-1]) == (0, "3 file(s) created; 10_00_00.tmp deleted"), lines
        for n, base in enumerate(("deck", "wide", "line"), start=1):
            for extension in (".raw", ".grd", ".dat"):
                with open(os.path.join(directory, f"File_{n}{extension}"), "rb") as made, \
                        open(os.path.join(EXAMPLES, base + extension), "rb") as example:
                    assert made.read() == example.read(), (n, extension)
        assert not os.path.exists(os.path.join(directory, "10_00_00.tmp"))
    finally:
        shutil.rmtree(directory)


def test_each_failure_names_the_capture():
    def nothing(directory):
        pass

    def not_a_capture(directory):
        with open(os.path.join(directory, "notes.tmp"), "wb") as f:
            f.write(b"shopping list\r\n")

    def grid_in_the_way(directory):
        with open(os.path.join(directory, "10_00_00.tmp"), "wb") as f:
            f.write(CAPTURE)
        # A directory where the second survey's grid goes: it cannot be put in place.
        os.makedirs(os.path.join(directory, "File_2.grd", "x"))

    cases = [
        (nothing, "nothere.tmp", "nothere.tmp: error 53: File not found (in SplitCapture)"),
        # A name's controls, 8-bit ones included, never reach the terminal.
        (nothing, "a\x1b[2J\u009b.tmp", "a?[2J??.tmp: error 53: File not found (in SplitCapture)"),
        (not_a_capture, "notes.tmp", "notes.tmp: not a capture (its first line does not end "
                                     "in the start character); nothing written"),
        (grid_in_the_way, "10_00_00.tmp",
         "10_00_00.tmp: error 75: Path/File access error (in WriteGridFiles); "
         "the capture 10_00_00.tmp is kept whole"),
    ]
    for prepare, name, said in cases:
        directory = tempfile.mkdtemp(prefix="halfcell-split-")
        try:
            prepare(directory)
            before = sorted(os.listdir(directory))
            kept = {}
            for entry in before:
                path = os.path.join(directory, entry)
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        kept[entry] = f.read()
            status, lines = split(directory, name)
            assert (status, lines[-1]) == (1, said), (name, status, lines)
            for entry, data in kept.items():
                with open(os.path.join(directory, entry), "rb") as f:
                    assert f.read() == data, (name, entry)
        finally:
            shutil.rmtree(directory)


def test_anything_but_one_capture_name_is_a_usage_error():
    directory = tempfile.mkdtemp(prefix="halfcell-split-")
    usage = "; usage: halfcell split CAPTURE\n"
    cases = [
        ([], "no CAPTURE given"),
        ([""], "no CAPTURE given"),
        (["10_00_00.tmp", "10_00_00.tmp"], "unexpected argument '10_00_00.tmp'"),
        (["-q", "10_00_00.tmp"], "unknown option '-q'"),
        (["10_00_00.tmp", "--help"], "unknown option '--help'"),
        (["-"], "unexpected argument '-'"),
        (["10_00_00.tmp", "\x1b[2J"], "unexpected argument '?[2J'"),
    ]
    try:
        with open(os.path.join(directory, "10_00_00.tmp"), "wb") as f:
            f.write(CAPTURE)
        for arguments, what in cases:
            result = subprocess.run([BINARY, "split", *arguments], cwd=directory,
                                    capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                    timeout=60)
            assert (result.returncode, result.stdout, result.stderr) == \
                (2, "", "halfcell split: " + what + usage), (arguments, result)
            # Nothing was split: the capture is all there is, as it was.
            assert os.listdir(directory) == ["10_00_00.tmp"], arguments
            with open(os.path.join(directory, "10_00_00.tmp"), "rb") as f:
                assert f.read() == CAPTURE, arguments
    finally:
        shutil.rmtree(directory)


if __name__ == "__main__":
    test_a_kept_capture_is_split_and_deleted()
    test_each_failure_names_the_capture()
    test_anything_but_one_capture_name_is_a_usage_error()
    print("ok")

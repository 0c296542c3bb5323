#!/usr/bin/env python3
"""halfcell convert as a script uses it: the example surveys give the files shipped beside
them (which option 2 gives, see e2e.test_examples); -o, --no-backup and --json; -j 8 over 500
surveys gives the bytes of -j 1; two surveys whose names differ only in case each keep their
own outputs; a
failing survey names its line and makes the status 1 while the others are still converted; a
signal ends the run and every worker, leaving no private file; usage errors are status 2."""

import json
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time

BINARY = os.environ["HALFCELL_BINARY"]
EXAMPLES = os.environ["HALFCELL_EXAMPLES"]
EXAMPLE_BASES = ["deck", "limit", "line", "wide"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def convert(arguments, cwd):
    result = subprocess.run([BINARY, "convert", *arguments], cwd=cwd, capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=240)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def scratch_with_examples():
    scratch = tempfile.mkdtemp(prefix="halfcell-convert-")
    for base in EXAMPLE_BASES:
        shutil.copy(os.path.join(EXAMPLES, base + ".raw"), scratch)
    return scratch


def files_of(directory):
    return {name: read(os.path.join(directory, name)) for name in sorted(os.listdir(directory))}


def test_every_example_converts_to_its_shipped_files_with_a_backup():
    scratch = scratch_with_examples()
    try:
        # As typed: with the extension in either case, or without it.
        status, out, err = convert(["deck.raw", "LIMIT.RAW", "line", "wide.Raw"], scratch)
        assert (status, out) == (0, ""), (status, out, err)
        assert err.splitlines() == [
            "deck.raw: 8 x 6, 41 readings, 7 missing -> deck.grd, deck.dat",
            "LIMIT.RAW: 127 x 127, 16129 readings -> LIMIT.grd, LIMIT.dat",
            "line: 10 x 1, 10 readings -> line.grd, line.dat",
            "wide.Raw: 64 x 3, 192 readings -> wide.grd, wide.dat",
        ], err
        for typed, base in (("deck", "deck"), ("LIMIT", "limit"), ("line", "line"),
                            ("wide", "wide")):
            for extension in (".grd", ".dat"):
                assert read(os.path.join(scratch, typed + extension)) == \
                    read(os.path.join(EXAMPLES, base + extension)), typed + extension
            # The backup is the survey line by line, each line ending in CR LF.
            assert read(os.path.join(scratch, typed + ".$$$")) == \
                read(os.path.join(EXAMPLES, base + ".raw")), typed
    finally:
        shutil.rmtree(scratch)


def test_output_directory_no_backup_and_json():
    scratch = scratch_with_examples()
    out_dir = os.path.join(scratch, "out")
    os.mkdir(out_dir)
    try:
        before = sorted(os.listdir(scratch))
        status, out, err = convert(["-q", "--json", "-o", out_dir, "deck", "line.raw"], scratch)
        assert (status, err) == (0, ""), (status, err)
        assert sorted(os.listdir(scratch)) == before  # nothing new beside the surveys
        assert sorted(os.listdir(out_dir)) == ["deck.$$$", "deck.dat", "deck.grd", "line.$$$",
                                               "line.dat", "line.grd"]
        objects = [json.loads(line) for line in out.splitlines()]
        assert objects == [
            {"file": "deck", "outputs": [out_dir + "/deck.grd", out_dir + "/deck.dat"],
             "nx": 8, "ny": 6, "readings": 41, "missing": 7, "min": -458, "max": -175},
            {"file": "line.raw", "outputs": [out_dir + "/line.grd", out_dir + "/line.dat"],
             "nx": 10, "ny": 1, "readings": 10, "missing": 0, "min": -207, "max": -168},
        ], objects
        assert read(os.path.join(out_dir, "deck.grd")) == read(os.path.join(EXAMPLES, "deck.grd"))

        shutil.rmtree(out_dir)
        os.mkdir(out_dir)
        status, _, _ = convert(["--no-backup", "-o", out_dir, "wide"], scratch)
        assert status == 0
        assert sorted(os.listdir(out_dir)) == ["wide.dat", "wide.grd"]
    finally:
        shutil.rmtree(scratch)


def random_survey(rng):
    rows = []
    for _ in range(rng.randint(1, 20)):
        row = [rng.choice(["-57296", str(rng.randint(-600, 0)), f"{rng.uniform(-600, 0):.2f}"])
               for _ in range(rng.randint(1, 30))]
        rows.append("\r\n".join(row + ["-57328"]))
    return ("\r\n".join(rows) + "\r\n-57312\r\n").encode()


def two_directories_of_random_surveys(names, seed, prefix):
    """Two new directories holding the same random survey under each name: one for -j 1, one
    for the workers."""
    rng = random.Random(seed)
    sequential = tempfile.mkdtemp(prefix=f"halfcell-{prefix}-j1-")
    parallel = tempfile.mkdtemp(prefix=f"halfcell-{prefix}-jn-")
    for name in names:
        data = random_survey(rng)
        for directory in (sequential, parallel):
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
    return sequential, parallel


def test_many_surveys_in_parallel_give_the_bytes_of_one_at_a_time():
    names = [f"s{n:03d}.raw" for n in range(500)]
    sequential, parallel = two_directories_of_random_surveys(names, 15, "convert")
    try:
        # Names that reach earlier surveys in another case: their outputs take the spelling
        # typed, beside the earlier ones, whichever worker wrote those.
        again = ["S007.RAW"] + [f"S{n:03d}.Raw" for n in range(0, 500, 25)]
        arguments = names + again
        status, _, err_one = convert(["-j", "1", *arguments], sequential)
        assert status == 0, err_one
        status, _, err_many = convert(["-j", "8", *arguments], parallel)
        assert status == 0, err_many
        assert err_many == err_one  # reported in the order given
        assert len(os.listdir(parallel)) == 4 * 500 + 3 * len(again)  # .grd, .dat, .$$$
        assert files_of(parallel) == files_of(sequential)
    finally:
        shutil.rmtree(sequential)
        shutil.rmtree(parallel)


def test_surveys_whose_names_differ_only_in_case_each_keep_their_own_outputs():
    # On a case-sensitive disk deck.raw and DECK.RAW are two surveys: converting either, in
    # any order and by any number of workers, leaves the other's .grd and .dat as they were.
    rng = random.Random(11)
    surveys = {"deck.raw": random_survey(rng), "DECK.RAW": random_survey(rng)}
    alone = {}
    for name, data in surveys.items():
        directory = tempfile.mkdtemp(prefix="halfcell-convert-alone-")
        try:
            with open(os.path.join(directory, "survey.raw"), "wb") as f:
                f.write(data)
            status, _, err = convert(["survey.raw"], directory)
            assert status == 0, err
            alone[name] = (read(os.path.join(directory, "survey.grd")),
                           read(os.path.join(directory, "survey.dat")))
        finally:
            shutil.rmtree(directory)
    assert alone["deck.raw"] != alone["DECK.RAW"]
    for order in (["deck.raw", "DECK.RAW"], ["DECK.RAW", "deck.raw"]):
        for jobs in ("1", "4"):
            directory = tempfile.mkdtemp(prefix="halfcell-convert-case-")
            try:
                for name, data in surveys.items():
                    with open(os.path.join(directory, name), "wb") as f:
                        f.write(data)
                for name in order + order:  # each in turn, then each again over the other's
                    status, _, err = convert(["-j", jobs, name], directory)
                    assert status == 0, (order, err)
                status, _, err = convert(["-j", jobs, *order], directory)
                assert status == 0, (order, err)
                assert sorted(os.listdir(directory)) == sorted(
                    [b + e for b in ("deck", "DECK") for e in (".grd", ".dat", ".$$$")] +
                    ["deck.raw", "DECK.RAW"]), (order, jobs, os.listdir(directory))
                for name, base in (("deck.raw", "deck"), ("DECK.RAW", "DECK")):
                    assert (read(os.path.join(directory, base + ".grd")),
                            read(os.path.join(directory, base + ".dat"))) == alone[name], \
                        (order, jobs, base)
            finally:
                shutil.rmtree(directory)


def test_a_failing_survey_names_its_line_and_the_others_are_converted():
    scratch = scratch_with_examples()
    surveys = {
        # The line, not the field: the first line holds two fields.
        "over.raw": b"-1,-2\r\n-3\r\n-57328\r\n-4\r\n1e99\r\n-57328\r\n-57312\r\n",
        "mismatch.raw": b"-1\r\n70000%\r\n-57312\r\n",
    }
    for name, data in surveys.items():
        with open(os.path.join(scratch, name), "wb") as f:
            f.write(data)
    try:
        for jobs in ("1", "4"):
            status, out, err = convert(["-j", jobs, "--json", "over", "deck", "mismatch.raw",
                                        "absent"], scratch)
            assert status == 1, (status, err)
            lines = err.splitlines()
            assert lines == [
                "over.raw:5: error 6: Overflow (in ConvertSurvey)",
                "deck: 8 x 6, 41 readings, 7 missing -> deck.grd, deck.dat",
                "mismatch.raw:2: error 13: Type mismatch (in ConvertSurvey)",
                "absent: error 53: File not found (in BackupFile); "
                "looked for absent.raw in any letter case",
            ], (jobs, lines)
            errors = [json.loads(line).get("error") for line in out.splitlines()]
            assert errors[1] is None and errors[0] == {
                "number": 6, "message": "Overflow", "file": "over.raw", "step": "ConvertSurvey",
                "line": 5}, errors
            assert (errors[2]["file"], errors[3]["file"]) == ("mismatch.raw", "absent.raw"), errors
            # A failed conversion leaves no output of its own.
            assert not any(n.startswith(("over.", "mismatch.")) and n.endswith((".grd", ".dat"))
                           for n in os.listdir(scratch))
    finally:
        shutil.rmtree(scratch)


def processes_in(directory):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath(os.readlink(f"/proc/{pid}/cwd")) == directory:
                found.append(int(pid))
        except OSError:
            pass  # gone, or not ours to look at
    return found


def test_a_name_with_no_survey_says_which_file_it_looked_for():
    scratch = tempfile.mkdtemp(prefix="halfcell-convert-noext-")
    try:
        with open(os.path.join(scratch, "noext"), "wb") as f:  # a file, but no survey
            f.write(b"-1\r\n-57312\r\n")
        for options, step in (([], "BackupFile"), (["--no-backup"], "ConvertSurvey")):
            status, out, err = convert([*options, "--json", "noext"], scratch)
            assert (status, err) == (1, f"noext: error 53: File not found (in {step}); "
                                        "looked for noext.raw in any letter case\n"), err
            assert json.loads(out)["error"]["file"] == "noext.raw", out
        assert os.listdir(scratch) == ["noext"], os.listdir(scratch)
    finally:
        shutil.rmtree(scratch)


def test_a_signal_ends_every_worker_and_leaves_no_private_file():
    tiny = b"-101\r\n-57296\r\n-57328\r\n-57312\r\n"
    cases = (
        # A terminal's break key reaches the whole group; kill(1) the command alone.
        ("SIGINT to the group", signal.SIGINT, os.killpg),
        ("SIGTERM to the command", signal.SIGTERM, os.kill),
    )
    for what, number, send in cases:
        scratch = os.path.realpath(tempfile.mkdtemp(prefix="halfcell-convert-signal-"))
        try:
            names = [f"s{n:04d}.raw" for n in range(6000)]
            for name in names:
                with open(os.path.join(scratch, name), "wb") as f:
                    f.write(tiny)
            run = subprocess.Popen([BINARY, "convert", "-q", "-j", "4", *names], cwd=scratch,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, start_new_session=True)
            deadline = time.monotonic() + 60
            while sum(n.endswith(".grd") for n in os.listdir(scratch)) < 10:
                assert run.poll() is None and time.monotonic() < deadline, what
                time.sleep(0.001)
            send(run.pid, number)
            _, err = run.communicate(timeout=60)
            assert run.returncode == -number, (what, run.returncode, err)
            assert processes_in(scratch) == [], what
            left = os.listdir(scratch)
            assert [n for n in left if n.startswith(".")] == [], what
            # The outputs of a survey are put in place together or not at all.
            grids = {n[:-4] for n in left if n.endswith(".grd")}
            assert grids == {n[:-4] for n in left if n.endswith(".dat")}, what
            assert 10 <= len(grids) < len(names), what
        finally:
            shutil.rmtree(scratch)


def test_usage_errors_are_status_2():
    scratch = scratch_with_examples()
    try:
        for arguments in ([], ["-j", "0", "deck"], ["-j"], ["--bogus", "deck"],
                          ["-j0", "deck"], ["-j8x", "deck"], ["-j=8", "deck"],
                          ["-j99999999999", "deck"],
                          ["-o", os.path.join(scratch, "missing"), "deck"]):
            status, out, err = convert(arguments, scratch)
            assert status == 2 and out == "" and err.count("\n") == 1, (arguments, status, err)
            assert err.startswith("halfcell convert: "), err
        assert sorted(os.listdir(scratch)) == [b + ".raw" for b in EXAMPLE_BASES]
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    test_every_example_converts_to_its_shipped_files_with_a_backup()
    test_output_directory_no_backup_and_json()
    test_many_surveys_in_parallel_give_the_bytes_of_one_at_a_time()
    test_surveys_whose_names_differ_only_in_case_each_keep_their_own_outputs()
    test_a_failing_survey_names_its_line_and_the_others_are_converted()
    test_a_name_with_no_survey_says_which_file_it_looked_for()
    test_a_signal_ends_every_worker_and_leaves_no_private_file()
    test_usage_errors_are_status_2()
    print("ok")

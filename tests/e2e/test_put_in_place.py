"""How outputs are put in place, seen from outside: a signal during the syncs before the first
rename keeps the older files (and, in a split, the surveys already in place), one after the
first rename lets the group complete; an interrupted system call (EINTR, injected by strace)
is made again rather than reported; a split beside an earlier split's files under upper-case
names keeps them as numbered backups and reads the directory once."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import script_tests  # noqa: E402

BINARY = os.path.abspath(os.environ.get("HALFCELL_BINARY", "halfcell"))
CAPTURE = "10_16_00.tmp"


def survey(number, rows=3, columns=4):
    lines = []
    for y in range(rows):
        for x in range(columns):
            lines.append(str(-200 - (number * 37 + x * 7 + y * 13) % 300))
        lines.append("-57328")
    return "\r\n".join(lines) + "\r\n-57312\r\n"


def capture(*numbers):
    return ("ZZZ\r\n" + "".join(survey(n) for n in numbers) + "\x1a").encode()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def hidden(directory):
    return sorted(n for n in os.listdir(directory) if n.startswith("."))


def run(directory, arguments, prefix=()):
    return subprocess.run(list(prefix) + [BINARY, *arguments], cwd=directory,
                          capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)


class Scratch:
    def __init__(self, test):
        self.path = tempfile.mkdtemp(prefix="halfcell-put-")
        test.addCleanup(shutil.rmtree, self.path, True)

    def sub(self, name):
        path = os.path.join(self.path, name)
        os.mkdir(path)
        return path


def reference(scratch, *numbers):
    """The files a split of surveys `numbers` gives in an empty directory."""
    directory = scratch.sub("reference-" + "-".join(map(str, numbers)))
    write(os.path.join(directory, CAPTURE), capture(*numbers))
    result = run(directory, ["split", CAPTURE])
    assert result.returncode == 0, result.stderr
    return {n: read(os.path.join(directory, n)) for n in os.listdir(directory)}


def traced_calls(directory, arguments, calls):
    """The calls of a run, in order, each as (name, its text with the paths of descriptors)."""
    log = os.path.join(directory, "..", os.path.basename(directory) + ".calls")
    result = run(directory, arguments,
                 ["strace", "-f", "-y", "-o", log, "-e", "trace=" + ",".join(calls)])
    assert result.returncode == 0, result.stderr
    found = []
    with open(log, errors="replace") as f:
        for line in f:
            match = re.match(r"\d+\s+(\w+)\((.*)", line)
            if match and match.group(1) in calls:
                found.append((match.group(1), match.group(2)))
    os.remove(log)
    return found


def nth_of(calls, name, predicate):
    """The number strace's when= gives the first call `name` that `predicate` accepts."""
    count = 0
    for call, text in calls:
        if call == name:
            count += 1
            if predicate(text):
                return count
    raise AssertionError(f"no {name} call of that kind in {calls}")


def terminated_while_delayed(directory, arguments, call, when):
    """Runs with the `when`-th `call` held for seconds once it has returned, and sends SIGTERM
    to the program while it is held there. Gives the exit status as a shell shows it."""
    log = os.path.join(directory, "..", os.path.basename(directory) + ".strace")
    process = subprocess.Popen(
        ["strace", "-f", "-o", log, "-e", f"trace={call}",
         "-e", f"inject={call}:delay_exit=3000000:when={when}", BINARY, *arguments],
        cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 30
    pid = None
    while pid is None:
        if time.monotonic() > deadline or process.poll() is not None:
            process.kill()
            raise AssertionError(f"the {when}th {call} was never held: {process.communicate()}")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                for line in f:
                    if "(DELAYED)" in line:
                        pid = int(line.split()[0])
        if pid is None:
            time.sleep(0.02)
    os.kill(pid, signal.SIGTERM)
    out, err = process.communicate(timeout=60)
    os.remove(log)
    # strace ends by the signal that ended the program, as the program itself would.
    status = 128 - process.returncode if process.returncode < 0 else process.returncode
    return status, err


def can_trace():
    if shutil.which("strace") is None:
        return "strace is missing"
    if "log_path=" in os.environ.get("ASAN_OPTIONS", ""):
        return "the program is built with the sanitizers"
    return None


class SignalBeforeTheRenamesTest(unittest.TestCase):
    def setUp(self):
        if can_trace():
            self.skipTest(can_trace())
        self.scratch = Scratch(self)

    def conversion_over_an_older_pair(self, name):
        directory = self.scratch.sub(name)
        write(os.path.join(directory, "deck.raw"), survey(3).encode())
        write(os.path.join(directory, "deck.grd"), b"older grid")
        write(os.path.join(directory, "deck.dat"), b"older xyz")
        return directory

    def test_a_conversion_stops_before_its_first_rename_and_completes_after_it(self):
        new = reference(self.scratch, 3)
        probe = self.conversion_over_an_older_pair("probe")
        # A replaced file goes by an exchange of names (renameat2) where the disk has it.
        calls = traced_calls(probe, ["convert", "deck"], ["fsync", "rename", "renameat2"])
        first_pair_rename = next(i for i, (c, t) in enumerate(calls)
                                 if c.startswith("rename") and '"deck.grd"' in t)
        renaming = calls[first_pair_rename][0]
        directory_syncs = [i for i, (c, t) in enumerate(calls[:first_pair_rename])
                           if c == "fsync" and ".deck." not in t]
        cases = (
            ("the first file sync of the pair", "fsync",
             nth_of(calls, "fsync", lambda t: ".deck.grd.~w" in t or ".deck.dat.~w" in t),
             False),
            ("the directory sync just before the first rename", "fsync",
             sum(1 for c, _ in calls[:directory_syncs[-1] + 1] if c == "fsync"), False),
            ("the first rename of the pair", renaming,
             nth_of(calls, renaming, lambda t: '"deck.grd"' in t or '"deck.dat"' in t), True),
        )
        for what, call, when, completed in cases:
            with self.subTest(what):
                directory = self.conversion_over_an_older_pair(what.replace(" ", "-"))
                status, err = terminated_while_delayed(directory, ["convert", "deck"], call, when)
                self.assertEqual(status, 143, err)
                self.assertEqual(hidden(directory), [])
                pair = (read(os.path.join(directory, "deck.grd")),
                        read(os.path.join(directory, "deck.dat")))
                if completed:
                    self.assertEqual(pair, (new["File_1.grd"], new["File_1.dat"]))
                else:
                    self.assertEqual(pair, (b"older grid", b"older xyz"))

    def test_a_split_keeps_the_surveys_in_place_and_abandons_the_one_in_progress(self):
        new = reference(self.scratch, 1, 2)
        old = reference(self.scratch, 8, 9)

        def older_day(name):
            directory = self.scratch.sub(name)
            for file_name, data in old.items():
                write(os.path.join(directory, file_name), data)
            write(os.path.join(directory, CAPTURE), capture(1, 2))
            return directory

        calls = traced_calls(older_day("probe"), ["split", CAPTURE], ["fsync"])
        when = nth_of(calls, "fsync", lambda t: ".File_2." in t)
        directory = older_day("stopped")
        status, err = terminated_while_delayed(directory, ["split", CAPTURE], "fsync", when)
        self.assertEqual(status, 143, err)
        self.assertEqual(hidden(directory), [])
        for base, day in (("File_1", new), ("File_2", old)):
            for extension in (".raw", ".grd", ".dat"):
                self.assertEqual(read(os.path.join(directory, base + extension)),
                                 day[base + extension], base + extension)
        self.assertEqual(read(os.path.join(directory, CAPTURE)), capture(1, 2))


class SyncOrderTest(unittest.TestCase):
    """Over older files, each group of renames is framed by syncs of the directory: the one
    before makes the record and the new files' names durable before any old name changes,
    the one after makes the renames themselves durable. Only the order of the calls shows
    the first: without it every file still ends in place."""

    def test_each_group_of_renames_has_a_directory_sync_on_either_side(self):
        if can_trace():
            self.skipTest(can_trace())
        scratch = Scratch(self)
        old = reference(scratch, 8, 9)

        def conversion(directory):
            write(os.path.join(directory, "deck.raw"), survey(3).encode())
            write(os.path.join(directory, "deck.grd"), b"older grid")
            write(os.path.join(directory, "deck.dat"), b"older xyz")
            return ["convert", "deck"], [["deck.grd", "deck.dat"]]

        def split_over_an_older_day(directory):
            for name, data in old.items():
                write(os.path.join(directory, name), data)
            write(os.path.join(directory, CAPTURE), capture(1, 2))
            return ["split", CAPTURE], [[f"File_{n}.{e}" for e in ("raw", "grd", "dat")]
                                        for n in (1, 2)]

        for what, prepare in (("convert", conversion), ("split", split_over_an_older_day)):
            with self.subTest(what):
                directory = os.path.realpath(scratch.sub(what))
                arguments, groups = prepare(directory)
                calls = traced_calls(directory, arguments, ["fsync", "rename", "renameat2"])

                def synced(i):
                    match = re.match(r"\d+<(.*)>\)", calls[i][1])
                    return calls[i][0] == "fsync" and match and match.group(1) == directory

                since = 0
                for group in groups:
                    # An exchange of names (renameat2) puts a file in place as a rename does.
                    renames = [i for i, (c, t) in enumerate(calls) if c.startswith("rename")
                               and re.search(r', "([^"]*)"(?:, RENAME_\w+)?\)', t).group(1)
                               in group]
                    self.assertEqual(len(renames), len(group), calls)
                    first, last = renames[0], renames[-1]
                    self.assertEqual(renames, list(range(first, last + 1)), calls)
                    self.assertTrue(synced(first - 1),
                                    f"{group}: no directory sync just before the renames")
                    self.assertTrue(last + 1 < len(calls) and synced(last + 1),
                                    f"{group}: no directory sync just after the renames")
                    # The group's new files and its record were synced before that one.
                    before = [t for c, t in calls[since:first - 1] if c == "fsync"]
                    for i in renames:
                        temporary = re.search(r'"([^"]*)"', calls[i][1]).group(1)
                        self.assertTrue(any(f"/{temporary}>" in t for t in before), temporary)
                    self.assertTrue(any(".~r" in t for t in before), f"{group}: no record")
                    since = last + 1


class InterruptedCallTest(unittest.TestCase):
    """EINTR from any of the calls the service makes, at any of its turns: the call is made
    again and the run ends as without it."""

    def test_an_interrupted_call_is_made_again(self):
        if can_trace():
            self.skipTest(can_trace())
        scratch = Scratch(self)
        new = reference(scratch, 4)
        tried = 0
        for call in ("openat", "read", "write", "fsync", "rename", "renameat2", "link", "unlink",
                     "newfstatat", "access", "fchmod", "getdents64", "flock", "close"):
            for when in range(1, 80):
                directory = scratch.sub(f"{call}-{when}")
                write(os.path.join(directory, "deck.raw"), new["File_1.raw"])
                write(os.path.join(directory, "deck.grd"), b"older grid")
                write(os.path.join(directory, "deck.dat"), b"older xyz")
                log = os.path.join(scratch.path, "strace.log")
                result = run(directory, ["convert", "deck"], [
                    "strace", "-f", "-o", log, "-e", f"trace={call}",
                    "-e", f"inject={call}:error=EINTR:when={when}"])
                with open(log, errors="replace") as f:
                    injected = "(INJECTED)" in f.read()
                context = f"{call} #{when}: {result.stderr}"
                # A fault in the dynamic loader's own calls stops the program before it starts.
                if "error while loading shared libraries" not in result.stderr:
                    self.assertEqual(result.returncode, 0, context)
                    self.assertNotIn("error 57", result.stderr, context)
                    self.assertEqual(read(os.path.join(directory, "deck.grd")),
                                     new["File_1.grd"], context)
                    self.assertEqual(read(os.path.join(directory, "deck.dat")),
                                     new["File_1.dat"], context)
                    self.assertEqual(hidden(directory), [], context)
                    tried += 1
                shutil.rmtree(directory)
                if not injected:
                    break
        self.assertGreater(tried, 40)


class SplitBesideOtherSpellingsTest(unittest.TestCase):
    def test_an_earlier_split_in_upper_case_becomes_the_numbered_backups(self):
        if can_trace():
            self.skipTest(can_trace())
        scratch = Scratch(self)
        new = reference(scratch, 1, 2)
        old = reference(scratch, 8, 9)
        directory = scratch.sub("upper")
        for name, data in old.items():
            write(os.path.join(directory, name.upper()), data)
        # Both spellings of one survey's grid, as two files of their own.
        write(os.path.join(directory, "File_2.grd"), b"a grid of another day")
        write(os.path.join(directory, CAPTURE), capture(1, 2))
        log = os.path.join(scratch.path, "getdents.log")
        result = run(directory, ["split", CAPTURE],
                     ["strace", "-f", "-o", log, "-e", "trace=getdents64"])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(log) as f:
            # A pass over the directory ends with a call that gives 0.
            passes = sum(1 for line in f if line.rstrip().endswith("= 0"))
        self.assertEqual(passes, 1)
        expected = dict(new)
        for name, data in old.items():
            expected[name + ".~1~"] = data
        expected["File_2.grd.~2~"] = b"a grid of another day"
        self.assertEqual(sorted(os.listdir(directory)), sorted(expected))
        for name, data in expected.items():
            self.assertEqual(read(os.path.join(directory, name)), data, name)


class DirectoryOperationsTest(unittest.TestCase):
    """What one conversion over an existing pair changes in its directory: every create,
    link, rename, removal and new directory, counted from its system calls."""

    CHANGES = ("open", "openat", "creat", "link", "linkat", "rename", "renameat", "renameat2",
               "unlink", "unlinkat", "mkdir", "mkdirat", "symlink", "symlinkat")

    def changes(self, directory, arguments):
        calls = traced_calls(directory, arguments, list(self.CHANGES))
        return [(c, t) for c, t in calls
                if not c.startswith("open") or "O_CREAT" in t or "O_TMPFILE" in t]

    def test_a_conversion_over_a_pair_makes_few_directory_operations(self):
        if can_trace():
            self.skipTest(can_trace())
        scratch = Scratch(self)
        new = reference(scratch, 3)
        # The work file (one create without a name); over the pair, its two files created, the
        # record, two exchanges and three removals; with the backup, its create and its link;
        # into an empty directory, each new file linked at its name instead of renamed.
        for arguments, older, most in ((["convert", "--no-backup", "deck"], True, 9),
                                       (["convert", "deck"], True, 11),
                                       (["convert", "deck"], False, 9)):
            with self.subTest(arguments=arguments, older=older):
                directory = scratch.sub("-".join(arguments) + ("-over" if older else "-new"))
                write(os.path.join(directory, "deck.raw"), survey(3).encode())
                if older:
                    write(os.path.join(directory, "deck.grd"), b"older grid")
                    write(os.path.join(directory, "deck.dat"), b"older xyz")
                changes = self.changes(directory, arguments)
                self.assertLessEqual(len(changes), most, "\n".join(map(str, changes)))
                # The count is of a run that was seen putting its files in place.
                self.assertTrue(any(c.startswith("rename" if older else "linkat")
                                    and '"deck.grd"' in t for c, t in changes), changes)
                self.assertEqual(read(os.path.join(directory, "deck.grd")), new["File_1.grd"])
                self.assertEqual(read(os.path.join(directory, "deck.dat")), new["File_1.dat"])
                self.assertEqual(hidden(directory), [])

    def test_a_split_asks_its_directory_for_its_state_twice_per_survey(self):
        """Once before the survey's outputs (their names, and the sweep, take that answer) and
        once after its commit, so that the next survey's look knows the change as ours."""
        if can_trace():
            self.skipTest(can_trace())
        scratch = Scratch(self)
        directory = scratch.sub("split")
        numbers = range(1, 7)
        write(os.path.join(directory, CAPTURE), capture(*numbers))
        calls = traced_calls(directory, ["split", CAPTURE], ["newfstatat", "stat", "statx"])
        of_directory = [t for _, t in calls if re.match(r'AT_FDCWD(<[^>]*>)?, "\."', t)]
        # The count is of a trace that was seen asking.
        self.assertNotEqual(of_directory, [], calls)
        # Before the first survey: the capture's own look and the sweep.
        self.assertLessEqual(len(of_directory), 2 * len(numbers) + 3, "\n".join(of_directory))
        self.assertEqual(sorted(n for n in os.listdir(directory) if n.startswith("File_")),
                         sorted(f"File_{n}{e}" for n in numbers for e in (".raw", ".grd", ".dat")))

    def test_a_conversion_beside_many_files_reads_no_directory(self):
        """The exact names are looked up, and the sweep lists only where a gone run left a
        mark: after the first run in a directory, none reads it."""
        if can_trace():
            self.skipTest(can_trace())
        scratch = Scratch(self)
        directory = scratch.sub("crowded")
        for n in range(300):
            write(os.path.join(directory, f"other{n}.raw"), b"")
        write(os.path.join(directory, "deck.raw"), survey(3).encode())
        self.assertEqual(run(directory, ["convert", "deck"]).returncode, 0)
        for arguments in (["convert", "deck"], ["convert", "--no-backup", "deck"]):
            calls = traced_calls(directory, arguments, ["getdents64", "getdents"])
            self.assertEqual(calls, [], arguments)
        # A run killed in its commit (at the sync of its record) leaves its mark: the next
        # run lists the directory, and finishes what it left.
        when = nth_of(traced_calls(directory, ["convert", "deck"], ["fsync"]), "fsync",
                      lambda t: ".~r" in t)
        result = run(directory, ["convert", "deck"],
                     ["strace", "-f", "-o", "/dev/null", "-e", "trace=fsync",
                      "-e", f"inject=fsync:signal=SIGKILL:when={when}"])
        self.assertNotEqual(result.returncode, 0)
        self.assertNotEqual(hidden(directory), [])
        calls = traced_calls(directory, ["convert", "deck"], ["getdents64", "getdents"])
        self.assertNotEqual(calls, [])
        self.assertEqual(hidden(directory), [])


if __name__ == "__main__":
    if not os.access(BINARY, os.X_OK):
        print(f"skipped: no program at {BINARY}")
        sys.exit(script_tests.SKIPPED)
    # All but one need strace on an unsanitized program; where none can run, ctest says so.
    script_tests.unittest_main(())

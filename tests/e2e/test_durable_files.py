"""Nothing lost: to a power cut, a failing system call, a kill between two renames, a second
program in the same directory, a later transmission or a file system that ignores case.

A power cut is simulated without one: the directory is a loop-mounted ext4 or XFS image in a
mount namespace of the script's own; the image is copied while still mounted (so the copy holds
only what reached the device) and the copy is mounted and read. Failing system calls come from
strace's fault injection. FAT comes through FUSE (fusefat), ext4 with casefold through a loop
mount. What the machine cannot do is skipped with the reason."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tmuxlib import TmuxSession  # noqa: E402
import script_tests  # noqa: E402

# Each needs a mount, strace on an unsanitized program or a FUSE device: ctest runs it alone.
SEPARATE_TESTS = (
    "PowerCutTest.test_ext4",
    "PowerCutTest.test_xfs",
    "EveryCutPointTest.test_ext4",
    "EveryCutPointTest.test_xfs",
    "EveryCutPointTest.test_ext4_into_an_empty_directory",
    "FaultInjectionTest.test_every_call_of_a_conversion_fails_in_turn",
    "FaultInjectionTest.test_a_hidden_file_that_cannot_be_removed_is_said_and_goes_at_the_next_run",
    "FaultInjectionTest.test_a_kill_between_two_renames_is_undone_by_the_next_run",
    "DirectoryTest.test_two_programs_in_one_directory_take_turns",
    "DirectoryTest.test_a_conversion_waits_for_a_split_in_its_directory",
    "CaseBlindFileSystemTest.test_fat_through_fuse",
    "CaseBlindFileSystemTest.test_ext4_casefold",
)

BINARY = os.path.abspath(os.environ.get("HALFCELL_BINARY", "halfcell"))
PROMPT = "file to convert without extension ? "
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


def read_if_there(path):
    return read(path) if os.path.exists(path) else None


def names(path):
    return sorted(os.listdir(path))


def split(directory, name=CAPTURE, prefix=(), **kwargs):
    return subprocess.run(list(prefix) + [BINARY, "split", name], cwd=directory,
                          capture_output=True, text=True, timeout=60, **kwargs)


def have(tool):
    return shutil.which(tool) is not None


def can_trace():
    """None when strace may fail the program's calls, else why not. A sanitized program's
    runtime makes calls of its own that a fault would hit, and its leak check cannot run
    under ptrace, so those runs are left to the ordinary build."""
    if not have("strace"):
        return "strace is missing"
    if "log_path=" in os.environ.get("ASAN_OPTIONS", ""):
        return "the program is built with the sanitizers"
    return None


def can_mount():
    if os.environ.get("HALFCELL_PRIVATE_MOUNTS") != "1":
        return "not in a private mount namespace (unshare -m failed)"
    return None


class Scratch:
    """A temporary directory that goes, with anything mounted in it, at the end."""

    def __init__(self, test):
        self.path = os.path.realpath(tempfile.mkdtemp(prefix="halfcell-durable-"))
        self.mounts = []
        test.addCleanup(self.close)

    def sub(self, name):
        path = os.path.join(self.path, name)
        os.makedirs(path, exist_ok=True)
        return path

    def mount(self, args, where):
        result = subprocess.run(["mount"] + args + [where], capture_output=True, text=True)
        if result.returncode != 0:
            return result.stderr.strip() or f"mount exited {result.returncode}"
        self.mounts.append(where)
        return None

    def unmount(self, where):
        subprocess.run(["umount", where], capture_output=True)
        if shutil.which("fusermount"):
            subprocess.run(["fusermount", "-u", where], capture_output=True)
        if where in self.mounts:
            self.mounts.remove(where)

    def close(self):
        for where in reversed(list(self.mounts)):
            self.unmount(where)
        shutil.rmtree(self.path, True)


def reference(scratch, *numbers):
    """What a split of these surveys writes, from a run on an ordinary directory."""
    path = scratch.sub("reference-" + "-".join(map(str, numbers)))
    write(os.path.join(path, CAPTURE), capture(*numbers))
    result = split(path)
    assert result.returncode == 0, result.stderr
    return {name: read(os.path.join(path, name)) for name in names(path)}


def make_image(scratch, kind, size_mb=64):
    # mkfs.xfs refuses less than 300 MB; the image is sparse, and so is its copy.
    size_mb = max(size_mb, 320) if kind == "xfs" else size_mb
    image = os.path.join(scratch.path, kind + ".img")
    with open(image, "wb") as f:
        f.truncate(size_mb << 20)
    command = {"ext4": ["mkfs.ext4", "-q", "-F"], "xfs": ["mkfs.xfs", "-q", "-f"],
               "casefold": ["mkfs.ext4", "-q", "-F", "-O", "casefold"]}[kind]
    result = subprocess.run(command + [image], capture_output=True, text=True)
    if result.returncode != 0:
        return None, result.stderr.strip()
    return image, None


def option2(directory, typed, binary=BINARY):
    """Menu option 2 on a real terminal; returns the exit status."""
    with TmuxSession([binary], cwd=directory) as s:
        s.wait_for(lambda lines: any("Q.  Quit to DOS" in line for line in lines))
        s.send_text("2")
        s.wait_for(lambda lines: any(line.startswith(PROMPT) for line in lines))
        s.send_text(typed)
        s.send_key("Enter")
        return s.wait_exit(timeout=20)


class PowerCutTest(unittest.TestCase):
    def cut_and_read(self, scratch, kind, image, mounted):
        """Copies the mounted image as it stands on the device and mounts the copy."""
        copy = image + ".cut"
        subprocess.run(["cp", "--sparse=always", image, copy], check=True)
        where = scratch.sub(os.path.basename(copy) + ".mnt")
        options = ["-o", "loop,nouuid"] if kind == "xfs" else ["-o", "loop"]
        problem = scratch.mount(options + [copy], where)
        self.assertIsNone(problem, problem)
        return where

    def check_kind(self, kind):
        reason = can_mount()
        if reason:
            self.skipTest(reason)
        scratch = Scratch(self)
        image, problem = make_image(scratch, kind)
        if image is None:
            self.skipTest(f"mkfs for {kind}: {problem}")
        expected = reference(scratch, 1, 2, 3)
        older = reference(scratch, 7)
        live = scratch.sub(kind + ".mnt")
        problem = scratch.mount(["-o", "loop", image], live)
        if problem:
            self.skipTest(f"cannot loop-mount {kind}: {problem}")
        # Files of an earlier day, on the device long before this run.
        for name, data in older.items():
            write(os.path.join(live, name), data)
        subprocess.run(["sync"])

        # Stopped just before the capture would be deleted: every survey is on the device and
        # the capture still is.
        write(os.path.join(live, CAPTURE), capture(1, 2, 3))
        subprocess.run(["sync"])
        if can_trace() is None:
            result = split(live, prefix=["strace", "-f", "-o", "/dev/null", "-P", CAPTURE,
                                         "-e", "trace=unlink,unlinkat",
                                         "-e", "inject=unlink,unlinkat:signal=SIGKILL"])
            self.assertNotEqual(result.returncode, 0)
            cut = self.cut_and_read(scratch, kind, image, live)
            self.assertEqual(read(os.path.join(cut, CAPTURE)), capture(1, 2, 3))
            for n in (1, 2, 3):
                for ext in (".raw", ".grd", ".dat"):
                    name = f"File_{n}{ext}"
                    self.assertEqual(read(os.path.join(cut, name)), expected[name], name)
            scratch.unmount(cut)

        # After a run that ended with exit 0.
        result = split(live)
        self.assertEqual(result.returncode, 0, result.stderr)
        cut = self.cut_and_read(scratch, kind, image, live)
        for name, data in expected.items():
            self.assertEqual(read(os.path.join(cut, name)), data, name)
        # The earlier day's files differ, so they are kept, whole, as numbered backups.
        self.assertEqual(read(os.path.join(cut, "File_1.raw.~1~")), older["File_1.raw"])
        self.assertEqual(read(os.path.join(cut, "File_1.grd.~1~")), older["File_1.grd"])
        # Nothing of the run is left over: the capture's removal and the commits' tidying up
        # reached the device too.
        self.assertFalse(os.path.exists(os.path.join(cut, CAPTURE)))
        self.assertEqual([n for n in names(cut) if n.startswith(".")], [])
        scratch.unmount(cut)

        # Option 2 on the same disk: the backup, the grid and the XYZ file.
        write(os.path.join(live, "deck.raw"), survey(5).encode())
        subprocess.run(["sync"])
        if have("tmux"):
            self.assertEqual(option2(live, "deck"), 0)
            cut = self.cut_and_read(scratch, kind, image, live)
            self.assertEqual(read(os.path.join(cut, "deck.$$$")), survey(5).encode())
            self.assertEqual(read(os.path.join(cut, "deck.grd")),
                             read(os.path.join(live, "deck.grd")))
            self.assertEqual(read(os.path.join(cut, "deck.dat")),
                             read(os.path.join(live, "deck.dat")))
            self.assertGreater(len(read(os.path.join(cut, "deck.dat"))), 0)
            self.assertEqual([n for n in names(cut) if n.startswith(".")], [])
            scratch.unmount(cut)

    def test_ext4(self):
        self.check_kind("ext4")

    def test_xfs(self):
        if not have("mkfs.xfs"):
            self.skipTest("mkfs.xfs is missing (xfsprogs)")
        self.check_kind("xfs")


class EveryCutPointTest(unittest.TestCase):
    """A power cut at every rename, unlink, fsync, link and write of a split over an earlier
    day's files (the image copied while the program is stopped at that call), and then the
    next run in the directory: every survey is the new one, each earlier file is kept as a
    numbered backup, no two numbered backups of a name hold the same bytes (nor one the file
    itself), and no hidden file and no capture is left."""

    CALLS = ("rename", "unlink", "fsync", "link", "write")

    def check_backups(self, where, name, current, older):
        backups = sorted(n for n in names(where) if n.startswith(name + ".~"))
        contents = [read(os.path.join(where, n)) for n in backups]
        self.assertIn(older, contents, f"{name}: the earlier day's file is lost ({backups})")
        self.assertEqual(len(set(contents)), len(contents), f"{name}: {backups} repeat")
        self.assertNotIn(current, contents, f"{name}: a backup is the file itself")

    def check_kind(self, kind, calls=CALLS, earlier_day=True):
        reason = can_mount() or can_trace()
        if reason:
            self.skipTest(reason)
        scratch = Scratch(self)
        pristine, problem = make_image(scratch, kind)
        if pristine is None:
            self.skipTest(f"mkfs for {kind}: {problem}")
        expected = reference(scratch, 1, 2, 3)
        older = reference(scratch, 7, 8, 9) if earlier_day else {}
        live = scratch.sub(kind + ".live")
        problem = scratch.mount(["-o", "loop", pristine], live)
        if problem:
            self.skipTest(f"cannot loop-mount {kind}: {problem}")
        for name, data in older.items():
            write(os.path.join(live, name), data)
        write(os.path.join(live, CAPTURE), capture(1, 2, 3))
        scratch.unmount(live)
        image, copy = pristine + ".run", pristine + ".cut"
        options = ["-o", "loop,nouuid"] if kind == "xfs" else ["-o", "loop"]
        after = scratch.sub(kind + ".after")
        cuts = {}
        for call in calls:
            cuts[call] = 0
            for when in range(1, 100):
                subprocess.run(["cp", "--sparse=always", pristine, image], check=True)
                self.assertIsNone(scratch.mount(options + [image], live))
                result = split(live, prefix=["strace", "-f", "-o", "/dev/null",
                                             "-e", f"trace={call}",
                                             "-e", f"inject={call}:signal=SIGKILL:when={when}"])
                subprocess.run(["cp", "--sparse=always", image, copy], check=True)
                scratch.unmount(live)
                if result.returncode == 0:
                    break  # the split made fewer such calls: every cut of them is tried
                cuts[call] += 1
                context = f"{kind}, cut at {call} #{when}"
                self.assertIsNone(scratch.mount(options + [copy], after), context)
                # The next run: the kept capture split again, or any run once it is gone.
                if os.path.exists(os.path.join(after, CAPTURE)):
                    again = split(after)
                else:
                    write(os.path.join(after, "other.tmp"), b"ZZZ\r\n\x1a")
                    again = split(after, "other.tmp")
                self.assertEqual(again.returncode, 0, context + ": " + again.stderr)
                listed = names(after)
                self.assertEqual([n for n in listed if n.startswith(".")], [], context)
                self.assertNotIn(CAPTURE, listed, context)
                for name, data in expected.items():
                    self.assertEqual(read(os.path.join(after, name)), data, context + " " + name)
                    if earlier_day:
                        with self.subTest(cut=context, name=name):
                            self.check_backups(after, name, data, older[name])
                if not earlier_day:
                    self.assertEqual(sorted(set(listed) - {"lost+found"}), sorted(expected), context)
                scratch.unmount(after)
        # Each survey's files, their record and the capture: dozens of calls of each kind.
        self.assertGreater(sum(cuts.values()), 30, cuts)
        return cuts

    def test_ext4(self):
        self.check_kind("ext4")

    def test_ext4_into_an_empty_directory(self):
        """New names: each new file is written without a name and linked at its own, so the
        cuts that matter are the links, the unnamed creates (openat) and the syncs."""
        cuts = self.check_kind("ext4", ("linkat", "openat", "fsync", "unlink"), False)
        # Three links per survey, and the creates of the files and their records.
        self.assertGreaterEqual(cuts["linkat"], 9, cuts)
        self.assertGreaterEqual(cuts["openat"], 12, cuts)

    def test_xfs(self):
        if not have("mkfs.xfs"):
            self.skipTest("mkfs.xfs is missing (xfsprogs)")
        self.check_kind("xfs")

    # Each call a conversion over an older pair makes to put it in place, the exchange of
    # names among them, and whatever else it creates.
    CONVERSION_CALLS = ("renameat2", "rename", "unlink", "fsync", "link", "openat")

    def test_a_conversion_over_a_pair_cut_at_every_call(self):
        """The pair after the next run is the older one or the new one, never one of each,
        and no hidden file is left."""
        reason = can_mount() or can_trace()
        if reason:
            self.skipTest(reason)
        scratch = Scratch(self)
        pristine, problem = make_image(scratch, "ext4")
        if pristine is None:
            self.skipTest(f"mkfs for ext4: {problem}")
        new = reference(scratch, 3)
        live = scratch.sub("ext4.live")
        problem = scratch.mount(["-o", "loop", pristine], live)
        if problem:
            self.skipTest(f"cannot loop-mount ext4: {problem}")
        # Of the same sizes as the new pair, so that nothing but the bytes tells them apart.
        older = {ext: bytes(b ^ 1 if 0x30 <= b <= 0x38 else b for b in new["File_1" + ext])
                 for ext in (".grd", ".dat")}
        write(os.path.join(live, "deck.raw"), new["File_1.raw"])
        write(os.path.join(live, "other.raw"), new["File_1.raw"])
        for ext, data in older.items():
            write(os.path.join(live, "deck" + ext), data)
        scratch.unmount(live)
        image, copy = pristine + ".run", pristine + ".cut"
        after = scratch.sub("ext4.after")
        cuts = {}
        for call in self.CONVERSION_CALLS:
            cuts[call] = 0
            for when in range(1, 100):
                subprocess.run(["cp", "--sparse=always", pristine, image], check=True)
                self.assertIsNone(scratch.mount(["-o", "loop", image], live))
                result = subprocess.run(
                    ["strace", "-f", "-o", "/dev/null", "-e", f"trace={call}",
                     "-e", f"inject={call}:signal=SIGKILL:when={when}",
                     BINARY, "convert", "-q", "--no-backup", "deck"],
                    cwd=live, capture_output=True, text=True, timeout=60)
                subprocess.run(["cp", "--sparse=always", image, copy], check=True)
                scratch.unmount(live)
                if result.returncode == 0:
                    break
                cuts[call] += 1
                context = f"cut at {call} #{when}"
                self.assertIsNone(scratch.mount(["-o", "loop", copy], after), context)
                again = subprocess.run([BINARY, "convert", "-q", "other"], cwd=after,
                                       capture_output=True, text=True, timeout=60)
                self.assertEqual(again.returncode, 0, context + ": " + again.stderr)
                pair = tuple(read(os.path.join(after, "deck" + ext)) for ext in (".grd", ".dat"))
                self.assertIn(pair, ((older[".grd"], older[".dat"]),
                                     (new["File_1.grd"], new["File_1.dat"])), context)
                self.assertEqual([n for n in names(after) if n.startswith(".")], [], context)
                scratch.unmount(after)
        # Both exchanges, the syncs before and after them and the tidying were cut.
        self.assertGreaterEqual(cuts["renameat2"], 2, cuts)
        self.assertGreaterEqual(cuts["fsync"], 4, cuts)
        self.assertGreaterEqual(cuts["unlink"], 3, cuts)


class FaultInjectionTest(unittest.TestCase):
    """Every write, close, fsync and rename of a split and its conversions fails in turn:
    whatever the outcome, File_1.raw, .grd and .dat are all of the earlier day or all of the
    new transmission, and a run that fails keeps the capture whole."""

    def test_every_call_of_a_conversion_fails_in_turn(self):
        if can_trace():
            self.skipTest(can_trace())
        scratch = Scratch(self)
        new = reference(scratch, 1)
        old = reference(scratch, 9)
        trio = ("File_1.raw", "File_1.grd", "File_1.dat")
        tried = 0
        # Over the earlier day's files, and (last four) into an empty directory, where each new
        # file is made without a name (openat with O_TMPFILE) and linked at its own.
        for call, error, earlier in (
                ("write", "ENOSPC", True), ("write", "EIO", True), ("fsync", "EIO", True),
                ("close", "EIO", True), ("rename", "EXDEV", True), ("rename", "EIO", True),
                ("renameat2", "EIO", True), ("renameat2", "EINVAL", True),
                ("link", "EPERM", True), ("linkat", "EIO", False), ("linkat", "EEXIST", False),
                ("openat", "EIO", False), ("openat", "EOPNOTSUPP", False)):
            for when in range(1, 200):
                directory = scratch.sub(f"{call}-{error}-{when}")
                for name in trio if earlier else ():
                    write(os.path.join(directory, name), old[name])
                write(os.path.join(directory, CAPTURE), capture(1))
                log = os.path.join(scratch.path, "strace.log")
                result = split(directory, prefix=[
                    "strace", "-f", "-o", log, "-e", f"trace={call}",
                    "-e", f"inject={call}:error={error}:when={when}"])
                injected = "(INJECTED)" in read(log).decode(errors="replace")
                state = {name: read_if_there(os.path.join(directory, name)) for name in trio}
                context = f"{call} {error} #{when}: {result.stderr}"
                whole_old = all(state[n] == (old[n] if earlier else None) for n in trio)
                whole_new = all(state[n] == new[n] for n in trio)
                self.assertTrue(whole_old or whole_new, context)
                self.assertEqual([n for n in names(directory) if n.startswith(".")], [], context)
                # A fault in the dynamic loader's own calls stops the program before it starts.
                started = "error while loading shared libraries" not in result.stderr
                if result.returncode != 0:
                    self.assertEqual(read(os.path.join(directory, CAPTURE)), capture(1), context)
                    # A failing open may be the capture's own, before the split begins.
                    if started and call != "openat":
                        self.assertIn(CAPTURE + " is kept whole", result.stderr, context)
                    # The kept capture splits later, once the disk is well again.
                    again = split(directory)
                    self.assertEqual(again.returncode, 0, context + again.stderr)
                    for n in trio:
                        self.assertEqual(read(os.path.join(directory, n)), new[n], context)
                    self.assertFalse(os.path.exists(os.path.join(directory, CAPTURE)))
                shutil.rmtree(directory)
                tried += 1
                if not injected:
                    break
        self.assertGreater(tried, 20)

    def test_a_hidden_file_that_cannot_be_removed_is_said_and_goes_at_the_next_run(self):
        if can_trace():
            self.skipTest(can_trace())
        scratch = Scratch(self)
        old = reference(scratch, 9)
        said = 0
        for when in range(1, 50):
            directory = scratch.sub(f"unlink-{when}")
            for name, data in old.items():
                write(os.path.join(directory, name), data)
            write(os.path.join(directory, CAPTURE), capture(1))
            log = os.path.join(scratch.path, "strace.log")
            result = split(directory, prefix=["strace", "-f", "-o", log, "-e", "trace=unlink",
                                              "-e", f"inject=unlink:error=EACCES:when={when}"])
            context = f"unlink #{when}: {result.stderr}"
            left = [n for n in names(directory) if n.startswith(".")]
            for name in left:
                self.assertIn(f"{name}: cannot remove it (Permission denied); the next run in "
                              "this directory removes it", result.stderr, context)
            said += len(left)
            write(os.path.join(directory, "other.tmp"), b"ZZZ\r\n\x1a")
            self.assertEqual(split(directory, "other.tmp").returncode, 0, context)
            self.assertEqual([n for n in names(directory) if n.startswith(".")], [], context)
            if "(INJECTED)" not in read(log).decode(errors="replace"):
                break
        self.assertGreater(said, 0)

    def test_a_kill_between_two_renames_is_undone_by_the_next_run(self):
        if can_trace():
            self.skipTest(can_trace())
        scratch = Scratch(self)
        new = reference(scratch, 1)
        old = reference(scratch, 9)
        directory = scratch.sub("killed")
        for name in ("File_1.raw", "File_1.grd", "File_1.dat"):
            write(os.path.join(directory, name), old[name])
        write(os.path.join(directory, CAPTURE), capture(1))
        # The second rename of the commit: File_1.raw is new, its grid and XYZ file old.
        result = split(directory, prefix=["strace", "-f", "-o", "/dev/null", "-e", "trace=rename",
                                          "-e", "inject=rename:signal=SIGKILL:when=2"])
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(read(os.path.join(directory, "File_1.raw")), new["File_1.raw"])
        self.assertEqual(read(os.path.join(directory, "File_1.grd")), old["File_1.grd"])
        # Any later run in the directory puts the earlier files back, then splits anew.
        write(os.path.join(directory, "other.tmp"), b"ZZZ\r\n\x1a")
        self.assertEqual(split(directory, "other.tmp").returncode, 0)
        for name in ("File_1.raw", "File_1.grd", "File_1.dat"):
            self.assertEqual(read(os.path.join(directory, name)), old[name], name)
        self.assertEqual([n for n in names(directory) if n.startswith(".")], [])
        self.assertEqual(split(directory).returncode, 0)
        for name in ("File_1.raw", "File_1.grd", "File_1.dat"):
            self.assertEqual(read(os.path.join(directory, name)), new[name], name)


class DirectoryTest(unittest.TestCase):
    def test_a_second_transmission_keeps_the_first_days_files(self):
        scratch = Scratch(self)
        directory = scratch.sub("site")
        first = reference(scratch, 1, 2)
        second = reference(scratch, 3)
        write(os.path.join(directory, CAPTURE), capture(1, 2))
        self.assertEqual(split(directory).returncode, 0)
        write(os.path.join(directory, CAPTURE), capture(3))
        self.assertEqual(split(directory).returncode, 0)
        for ext in (".raw", ".grd", ".dat"):
            self.assertEqual(read(os.path.join(directory, "File_1" + ext)), second["File_1" + ext])
            self.assertEqual(read(os.path.join(directory, f"File_1{ext}.~1~")),
                             first["File_1" + ext])
            # Not replaced, so not backed up.
            self.assertEqual(read(os.path.join(directory, "File_2" + ext)), first["File_2" + ext])
        self.assertEqual(len(names(directory)), 9)

    def test_two_programs_in_one_directory_take_turns(self):
        if can_trace():
            self.skipTest(can_trace())
        scratch = Scratch(self)
        directory = scratch.sub("shared")
        first = reference(scratch, 1)
        second = reference(scratch, 4)
        write(os.path.join(directory, "a.tmp"), capture(1))
        write(os.path.join(directory, "b.tmp"), capture(4))
        # The first program is held for two seconds inside its commit, lock in hand, at the
        # call that puts its first new file in place (a link: the names are free).
        slow = subprocess.Popen(
            ["strace", "-f", "-o", "/dev/null", "-e", "trace=linkat",
             "-e", "inject=linkat:delay_enter=2000000:when=1", BINARY, "split", "a.tmp"],
            cwd=directory, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 10
        while not any(n.startswith(".File_1.raw.~r") for n in names(directory)):
            self.assertLess(time.monotonic(), deadline, "the first split never reached its commit")
            time.sleep(0.02)
        other = split(directory, "b.tmp")
        slow.communicate(timeout=30)
        self.assertEqual(slow.returncode, 0)
        self.assertEqual(other.returncode, 0)
        self.assertIn("waiting for another program writing in this directory", other.stderr)
        for ext in (".raw", ".grd", ".dat"):
            self.assertEqual(read(os.path.join(directory, "File_1" + ext)), second["File_1" + ext])
            self.assertEqual(read(os.path.join(directory, f"File_1{ext}.~1~")),
                             first["File_1" + ext])

    def test_a_conversion_waits_for_a_split_in_its_directory(self):
        if can_trace():
            self.skipTest(can_trace())
        scratch = Scratch(self)
        directory = scratch.sub("convert-during-split")
        first = reference(scratch, 1)
        second = reference(scratch, 4)
        for name, data in first.items():
            write(os.path.join(directory, name), data)
        write(os.path.join(directory, CAPTURE), capture(4))
        slow = subprocess.Popen(
            ["strace", "-f", "-o", "/dev/null", "-e", "trace=rename",
             "-e", "inject=rename:delay_enter=1500000:when=1", BINARY, "split", CAPTURE],
            cwd=directory, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 10
        while not any(n.startswith(".File_1.raw.~r") for n in names(directory)):
            self.assertLess(time.monotonic(), deadline, "the split never reached its commit")
            time.sleep(0.02)
        # Converting File_1 now would read the first day's survey and put its grid beside the
        # second day's survey file; it waits for the split and converts what the split wrote.
        converted = subprocess.run([BINARY, "convert", "File_1"], cwd=directory,
                                   capture_output=True, text=True, timeout=60)
        slow.communicate(timeout=30)
        self.assertEqual(slow.returncode, 0)
        self.assertEqual(converted.returncode, 0, converted.stderr)
        for ext in (".raw", ".grd", ".dat"):
            self.assertEqual(read(os.path.join(directory, "File_1" + ext)), second["File_1" + ext])
        self.assertEqual(read(os.path.join(directory, "File_1.$$$")), second["File_1.raw"])

    def test_two_surveys_that_differ_only_in_case_are_not_mixed(self):
        if not have("tmux"):
            self.skipTest("tmux is missing")
        scratch = Scratch(self)
        directory = scratch.sub("cases")
        write(os.path.join(directory, "deck.raw"), survey(1).encode())
        write(os.path.join(directory, "DECK.RAW"), survey(2).encode())
        expected = {"DECK": reference(scratch, 2), "deck": reference(scratch, 1)}
        self.assertEqual(option2(directory, "DECK"), 0)
        self.assertEqual(read(os.path.join(directory, "DECK.$$$")), survey(2).encode())
        # Then each in turn, in both orders: neither conversion removes the other's outputs.
        for typed in ("deck", "DECK", "deck"):
            self.assertEqual(option2(directory, typed), 0)
            for base in ("DECK", "deck"):
                for extension in (".grd", ".dat"):
                    self.assertEqual(read(os.path.join(directory, base + extension)),
                                     expected[base]["File_1" + extension], typed + extension)


class CaseBlindFileSystemTest(unittest.TestCase):
    """Option 2 converting deck over DECK.GRD and DECK.DAT where the file system holds one
    entry under either spelling: the new grid and XYZ file must be there afterwards."""

    def convert_over_old_outputs(self, directory, scratch):
        write(os.path.join(directory, "deck.raw"), survey(3).encode())
        write(os.path.join(directory, "DECK.GRD"), b"old grid")
        write(os.path.join(directory, "DECK.DAT"), b"old xyz")
        expected = reference(scratch, 3)
        self.assertEqual(option2(directory, "deck"), 0)
        listed = names(directory)
        grids = [n for n in listed if n.lower() == "deck.grd"]
        xyz = [n for n in listed if n.lower() == "deck.dat"]
        self.assertEqual(len(grids), 1, listed)
        self.assertEqual(len(xyz), 1, listed)
        self.assertEqual(read(os.path.join(directory, grids[0])), expected["File_1.grd"])
        self.assertEqual(read(os.path.join(directory, xyz[0])), expected["File_1.dat"])

    def test_fat_through_fuse(self):
        for tool in ("mkfs.vfat", "fusefat", "fusermount", "tmux"):
            if not have(tool):
                self.skipTest(f"{tool} is missing (dosfstools, fusefat, fuse3, tmux)")
        if not os.path.exists("/dev/fuse"):
            self.skipTest("no /dev/fuse")
        scratch = Scratch(self)
        image = os.path.join(scratch.path, "fat.img")
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        subprocess.run(["mkfs.vfat", image], check=True, capture_output=True)
        where = scratch.sub("fat")
        result = subprocess.run(["fusefat", "-o", "rw+", image, where], capture_output=True,
                                text=True)
        if result.returncode != 0:
            self.skipTest(f"fusefat cannot mount here: {result.stderr.strip()}")
        scratch.mounts.append(where)
        self.convert_over_old_outputs(where, scratch)

    def test_ext4_casefold(self):
        reason = can_mount()
        if reason:
            self.skipTest(reason)
        if not have("chattr") or not have("tmux"):
            self.skipTest("chattr or tmux is missing")
        scratch = Scratch(self)
        image, problem = make_image(scratch, "casefold", 16)
        if image is None:
            self.skipTest(f"no ext4 casefold here: {problem}")
        where = scratch.sub("casefold.mnt")
        problem = scratch.mount(["-o", "loop", image], where)
        if problem:
            # A kernel built without CONFIG_UNICODE refuses casefold file systems.
            self.skipTest(f"cannot mount ext4 with casefold: {problem}")
        directory = os.path.join(where, "site")
        os.mkdir(directory)
        result = subprocess.run(["chattr", "+F", directory], capture_output=True, text=True)
        if result.returncode != 0:
            self.skipTest(f"casefold directories are not supported: {result.stderr.strip()}")
        self.convert_over_old_outputs(directory, scratch)


if __name__ == "__main__":
    if not os.access(BINARY, os.X_OK):
        print(f"skipped: no program at {BINARY}")
        sys.exit(script_tests.SKIPPED)
    if os.environ.get("HALFCELL_PRIVATE_MOUNTS") is None:
        # The loop mounts are made in a mount namespace of this script's own, so nothing
        # outside sees them and they go with it however it ends.
        unshare = ["unshare", "-m", "--propagation", "private"]
        try:
            probe = subprocess.run(unshare + ["true"], capture_output=True, text=True)
        except OSError as error:
            probe = subprocess.CompletedProcess([], 1, "", str(error))
        if probe.returncode == 0:
            env = dict(os.environ, HALFCELL_PRIVATE_MOUNTS="1")
            sys.exit(subprocess.run(unshare + [sys.executable, os.path.abspath(__file__)] +
                                    sys.argv[1:], env=env).returncode)
        print(f"no private mount namespace ({probe.stderr.strip()}): the tests that mount skip")
        os.environ["HALFCELL_PRIVATE_MOUNTS"] = "0"
    script_tests.unittest_main(SEPARATE_TESTS)

"""Menu option 2 on a disk that fills up while the grid and XYZ files are written: the report
shows "Disk full", the grid and XYZ files of an earlier conversion stay whole, and neither a
temporary file nor the work file is left behind.

The disk is a small tmpfs, mounted in a mount namespace of the program's own (unshare -m, or
unshare -rm as an ordinary user), so nothing outside the test sees it. Where mounting is not
allowed the test is skipped, with the reason on standard output."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmuxlib import Timeout, TmuxSession  # noqa: E402

BINARY = os.path.abspath(os.environ.get("HALFCELL_BINARY", "halfcell"))
PROMPT = "file to convert without extension ? "
# Room left on the disk once the survey and the earlier outputs are on it: enough for the
# backup and the work file, not for the new XYZ file beside them.
ROOM_KB = 40


def mount_prefix():
    """The unshare command that may mount a tmpfs here, or None and why not."""
    reasons = []
    for prefix in (["unshare", "-m"], ["unshare", "-rm"]):
        probe = tempfile.mkdtemp(prefix="halfcell-mount-probe-")
        try:
            result = subprocess.run(
                prefix + ["sh", "-c", f"mount -t tmpfs -o size=64k tmpfs {shlex.quote(probe)}"],
                capture_output=True, text=True, timeout=20)
            if result.returncode == 0:
                return prefix, None
            reasons.append(f"{' '.join(prefix)}: {result.stderr.strip() or result.returncode}")
        except (OSError, subprocess.TimeoutExpired) as error:
            reasons.append(f"{' '.join(prefix)}: {error}")
        finally:
            shutil.rmtree(probe, ignore_errors=True)
    return None, "; ".join(reasons)


def survey(side):
    lines = []
    for y in range(side):
        lines += [str(-200 - (x * 7 + y * 13) % 300) for x in range(side)]
        lines.append("-57328")
    lines.append("-57312")
    return ("\r\n".join(lines) + "\r\n").encode()


class DiskFullTest(unittest.TestCase):
    def test_a_full_disk_leaves_the_earlier_outputs_whole(self):
        work = os.path.realpath(tempfile.mkdtemp(prefix="halfcell-disk-full-"))
        self.addCleanup(shutil.rmtree, work, True)
        source, disk, out = (os.path.join(work, name) for name in ("source", "disk", "out"))
        for path in (source, disk, out):
            os.mkdir(path)
        old = {"survey.grd": b"DSAA\r\nan earlier grid\r\n" * 50,
               "survey.dat": b" 0             0            -1 \r\n" * 50}
        files = {"survey.raw": survey(40), **old}
        for name, data in files.items():
            with open(os.path.join(source, name), "wb") as f:
                f.write(data)

        q = shlex.quote
        script = (
            f"mount -t tmpfs -o size=1m tmpfs {q(disk)} || exit 90\n"
            f"cp {q(source)}/* {q(disk)}/ && cd {q(disk)} || exit 91\n"
            "avail=$(df -k --output=avail . | tail -n 1)\n"
            f"dd if=/dev/zero of=FILLER bs=1k count=$((avail - {ROOM_KB})) 2>/dev/null\n"
            f"{q(BINARY)}; status=$?\n"
            f"ls -a > {q(out)}/listing.tmp\n"
            f"cp survey.grd survey.dat {q(out)}/\n"
            f"mv {q(out)}/listing.tmp {q(out)}/listing\n"
            "exit $status\n")
        with TmuxSession(PREFIX + ["sh", "-c", script], cwd=disk) as s:
            s.wait_for(lambda lines: any("Q.  Quit to DOS" in line for line in lines))
            s.send_text("2")
            s.wait_for(PROMPT.rstrip())
            s.send_text("survey")
            s.send_key("Enter")
            lines = s.wait_for("Hit any key to return to system")
            self.assertTrue(any(re.match(r"^Disk full in \S+", line) for line in lines),
                            "\n".join(lines))
            deadline = time.monotonic() + 10
            while True:
                s.send_text("x")
                try:
                    self.assertEqual(s.wait_exit(timeout=0.5), 1)
                    break
                except Timeout:
                    if time.monotonic() > deadline:
                        raise

        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(out, "listing")):
            self.assertLess(time.monotonic(), deadline, "the disk was never looked at")
            time.sleep(0.05)
        with open(os.path.join(out, "listing")) as f:
            names = sorted(f.read().split())
        self.assertEqual(names, sorted([".", "..", "FILLER", "survey.raw", "survey.$$$",
                                        "survey.grd", "survey.dat"]))
        for name, data in old.items():
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), data, name)


if __name__ == "__main__":
    PREFIX, reason = mount_prefix()
    if PREFIX is None:
        print(f"skipped: a tmpfs cannot be mounted here ({reason})")
        sys.exit(77)
    unittest.main()

"""convert -j N where the surveys lie on FAT through FUSE (fusefat), whose daemon answers one
request at a time: the conversion forks no worker there, as workers would only queue on the
daemon, and its outputs are those of the same run on a local directory, which still forks."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import script_tests  # noqa: E402

# Needs a FUSE device and strace: ctest runs it alone.
SEPARATE_TESTS = ("FatWorkersTest.test_no_worker_on_fat_through_fuse",)

BINARY = os.path.abspath(os.environ.get("HALFCELL_BINARY", "halfcell"))
SURVEYS = ("a", "b", "c")


def survey(number):
    return f"-{100 + number}\r\n-{200 + number}\r\n-57328\r\n-150\r\n".encode()


class FatWorkersTest(unittest.TestCase):
    def convert_traced(self, directory):
        """The processes a traced convert -j 4 of the surveys in `directory` made, and its
        outputs' bytes."""
        for number, name in enumerate(SURVEYS):
            with open(os.path.join(directory, name + ".raw"), "wb") as f:
                f.write(survey(number))
        log = os.path.join(self.scratch, "trace-" + os.path.basename(directory))
        # The leak check of a sanitized build cannot run under ptrace.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        result = subprocess.run(["strace", "-f", "-qq", "-e", "trace=fork,vfork,clone,clone3",
                                 "-o", log, BINARY, "convert", "-q", "-j", "4", *SURVEYS],
                                cwd=directory, env=env, capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(log) as f:
            made = [line for line in f if "clone" in line or "fork" in line]
        outputs = {}
        for name in SURVEYS:
            for extension in (".grd", ".dat"):
                with open(os.path.join(directory, name + extension), "rb") as f:
                    outputs[name + extension] = f.read()
        return made, outputs

    def test_no_worker_on_fat_through_fuse(self):
        for tool in ("mkfs.vfat", "fusefat", "fusermount", "strace"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is missing (dosfstools, fusefat, fuse3, strace)")
        if not os.path.exists("/dev/fuse"):
            self.skipTest("no /dev/fuse")
        self.scratch = os.path.realpath(tempfile.mkdtemp(prefix="halfcell-fat-workers-"))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        image = os.path.join(self.scratch, "fat.img")
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        subprocess.run(["mkfs.vfat", image], check=True, capture_output=True)
        fat = os.path.join(self.scratch, "fat")
        local = os.path.join(self.scratch, "local")
        os.mkdir(fat)
        os.mkdir(local)
        result = subprocess.run(["fusefat", "-o", "rw+", image, fat], capture_output=True,
                                text=True)
        if result.returncode != 0:
            self.skipTest(f"fusefat cannot mount here: {result.stderr.strip()}")
        self.addCleanup(subprocess.run, ["fusermount", "-u", fat], capture_output=True)
        on_local, local_outputs = self.convert_traced(local)
        self.assertTrue(on_local, "a local directory's convert -j 4 forked no worker")
        on_fat, fat_outputs = self.convert_traced(fat)
        self.assertEqual(on_fat, [])
        self.assertEqual(fat_outputs, local_outputs)


if __name__ == "__main__":
    if not os.access(BINARY, os.X_OK):
        print(f"skipped: no program at {BINARY}")
        sys.exit(script_tests.SKIPPED)
    script_tests.unittest_main(SEPARATE_TESTS)

"""The include check keeps the report tool's stages in their order: .ci/check_includes is run
over a small tree of its own, one include a case, and must pass an include down or across a
stage and fail one up, one from a stage into the run level and a file in no stage."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.environ["HALFCELL_SOURCE_DIR"], ".ci", "check_includes")

# The including file, what it includes, and the complaint expected (None: it passes).
CASES = [
    ("tools/report/draw/map.cpp", "tools/report/judge/zones.h", None),
    ("tools/report/write/out.cpp", "tools/report/read/grid.h", None),
    ("tools/report/run.cpp", "tools/report/write/out.h", None),
    ("tools/report/judge/zones.cpp", "tools/report/judge/grid.h", None),
    ("tools/report/draw/map.cpp", "legend.h", None),
    ("tools/report/read/grid.cpp", "tools/report/draw/map.h", "which is not below read/"),
    ("tools/report/judge/zones.cpp", "tools/report/write/out.h", "which is not below judge/"),
    ("tools/report/draw/map.cpp", "tools/report/options.h", "which is not below draw/"),
    ("tools/report/draw/map.cpp", "tools/report/loose/x.h", "in no stage of tools/report/"),
    ("tools/report/loose/x.cpp", "tools/report/read/grid.h", "in no stage of tools/report/"),
]


def run_check(source, target):
    """The check's output and status over a tree of `source` alone, which includes `target`."""
    with tempfile.TemporaryDirectory(prefix="halfcell-stages-") as root:
        os.makedirs(os.path.join(root, ".ci"))
        shutil.copy(CHECK, os.path.join(root, ".ci", "check_includes"))
        path = os.path.join(root, source)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(f'#include "{target}"\n')
        subprocess.run(["git", "init", "-q", root], check=True)
        done = subprocess.run([sys.executable, os.path.join(root, ".ci", "check_includes")],
                              capture_output=True, text=True)
        return done.stdout, done.returncode


class ReportStagesTest(unittest.TestCase):
    def test_includes_follow_the_stages(self):
        for source, target, complaint in CASES:
            with self.subTest(source=source, target=target):
                out, status = run_check(source, target)
                if complaint is None:
                    self.assertEqual(status, 0, out)
                else:
                    self.assertEqual(status, 1, out)
                    self.assertIn(f"{source}:1: includes {target}", out)
                    self.assertIn(complaint, out)


if __name__ == "__main__":
    if shutil.which("git") is None:
        print("SKIP: git is missing")
        sys.exit(77)
    unittest.main()

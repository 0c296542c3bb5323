"""The shape check holds every function of the programs to 60 lines and every file to 400, a
file that says it is a data table aside: .ci/check_shape is run over small trees of its own
and must pass what fits and fail, by name, what does not."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.environ["HALFCELL_SOURCE_DIR"], ".ci", "check_shape")


def function(name, lines):
    """A C++ function of exactly `lines` lines, first and last brace lines included."""
    body = [f"  x += {n};" for n in range(lines - 2)]
    return "\n".join([f"int {name}(int x) {{", *body, "}"]) + "\n"


def run_check(files):
    """The check's status and output over a tree holding `files` (path -> text)."""
    with tempfile.TemporaryDirectory(prefix="halfcell-shape-") as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        subprocess.run(["git", "init", "-q", root], check=True)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


@unittest.skipIf(shutil.which("ctags") is None, "ctags (universal-ctags) is missing")
class ShapeCheckTest(unittest.TestCase):
    def test_functions_and_files_at_and_past_their_limits(self):
        filler = "".join(f"// line {n}\n" for n in range(398))
        cases = [
            ({"grid/a.cpp": function("Fits", 60)}, 0, None),
            ({"grid/a.cpp": function("TooLong", 61)}, 1, "grid/a.cpp:1: TooLong is 61 lines"),
            ({"tools/report/draw/b.cpp": function("Drawn", 75)}, 1, "Drawn is 75 lines"),
            ({"app/c.cpp": filler + "int y;\n"}, 0, None),
            ({"app/c.cpp": filler + "int y;\nint z;\nint w;\n"}, 1, "app/c.cpp: 401 lines"),
            ({"app/c.cpp": "// Data rather than code: a table.\n" + filler + "int z;\n"}, 0, None),
            # Outside the programs nothing is counted.
            ({"tests/x/t.cpp": function("ATest", 90), "bench/b.cpp": filler * 2}, 0, None),
        ]
        for files, status, complaint in cases:
            with self.subTest(files=list(files), status=status):
                got, out = run_check(files)
                self.assertEqual(got, status, out)
                if complaint:
                    self.assertIn(complaint, out)

    def test_the_tree_itself_passes(self):
        done = subprocess.run([sys.executable, CHECK], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)


if __name__ == "__main__":
    if shutil.which("ctags") is None:
        sys.exit(77)  # skipped: ctags (universal-ctags) is missing
    unittest.main()

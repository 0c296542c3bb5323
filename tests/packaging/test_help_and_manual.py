"""Each program's manual page says what its --help says: the same commands in the synopsis,
each command with the same options and operands, every option of the help documented under
its command, and no option in the manual that the program does not take. Then the manual's
examples that promise a behaviour are run in a shell and keep it."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import usage_text  # noqa: E402

if shutil.which("groff") is None:
    print("SKIP: groff is missing (Debian package groff-base)")
    sys.exit(77)

SOURCE = os.environ["HALFCELL_SOURCE_DIR"]
PROGRAMS = [
    ("halfcell", usage_text.binary_of("HALFCELL_BINARY")),
    ("halfcell-logger", usage_text.binary_of("HALFCELL_BENCH_LOGGER")),
    # Only where the report tool is built (its libraries found).
    ("halfcell-report", usage_text.binary_of("HALFCELL_REPORT_BINARY")),
]


class HelpAndManualTest(unittest.TestCase):
    def test_the_manual_names_what_help_names(self):
        built = [(program, binary) for program, binary in PROGRAMS if binary]
        self.assertIn("halfcell", [program for program, _ in built])
        for program, binary in built:
            with self.subTest(program=program):
                self.check_program(program, binary)

    def check_program(self, program, binary):
        page = os.path.join(SOURCE, "man", program + ".1")
        help_text = usage_text.run_help(binary)
        helped = usage_text.invocations(usage_text.help_usage_lines(help_text, program), program)
        commands = set(helped) - {""}
        rendered = usage_text.render_manual(page)
        manual = usage_text.invocations(usage_text.manual_synopsis_lines(rendered), program,
                                        commands)
        tags = usage_text.manual_tags(page)

        self.assertEqual(sorted(manual), sorted(helped),
                         f"{program}(1)'s synopsis and --help list other commands")
        for command, (options, operands) in helped.items():
            what = f"{program} {command}".strip()
            self.assertEqual(manual[command][0], options,
                             f"{what}: the synopsis's options differ from --help's")
            self.assertEqual(manual[command][1], operands,
                             f"{what}: the synopsis's operands differ from --help's")
            if command:
                sections = [title for title in tags if title.split()[:2] == [program, command]]
                self.assertEqual(len(sections), 1, f"{program}(1) has no section for {what}")
                documented = tags[sections[0]]
            else:
                documented = tags.get("OPTIONS", set())
            self.assertLessEqual(options, documented,
                                 f"{what}: options of the synopsis without their entry")

        # The option lines of --help and the entries under OPTIONS, in both directions.
        listed = usage_text.help_option_lines(help_text)
        self.assertTrue(listed, f"{program} --help lists no option")
        self.assertEqual(tags.get("OPTIONS", set()), listed,
                         f"{program}(1)'s OPTIONS and the option lines of --help differ")


class ManualExamplesTest(unittest.TestCase):
    def test_the_loop_that_stops_at_the_first_failure_stops(self):
        binary = usage_text.binary_of("HALFCELL_BINARY")
        rendered = usage_text.render_manual(os.path.join(SOURCE, "man", "halfcell.1"))
        examples = usage_text.manual_section(rendered, "EXAMPLES")
        text = "\n".join(examples)
        self.assertIn("stop at the first failure", " ".join(text.split()))
        starts = [at for at, line in enumerate(examples)
                  if line.strip().startswith("for f in archive/")]
        self.assertEqual(len(starts), 1, "the manual's loop example")
        end = next(at for at in range(starts[0], len(examples))
                   if examples[at].strip() == "done")
        loop = "\n".join(line.strip() for line in examples[starts[0]:end + 1])
        with tempfile.TemporaryDirectory() as directory:
            tools = os.path.join(directory, "bin")
            archive = os.path.join(directory, "archive")
            os.makedirs(tools)
            os.makedirs(archive)
            os.symlink(binary, os.path.join(tools, "halfcell"))
            surveys = {"a_first": "-100\r\n-57328\r\n", "b_broken": "1.5%\r\n-57328\r\n",
                       "c_last": "-300\r\n-57328\r\n"}
            for name, content in surveys.items():
                with open(os.path.join(archive, name + ".raw"), "w", newline="") as survey:
                    survey.write(content)
            environment = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
            for shell in ("sh", "bash"):
                with self.subTest(shell=shell):
                    for name in surveys:
                        for ext in (".grd", ".dat"):
                            path = os.path.join(archive, name + ext)
                            if os.path.exists(path):
                                os.remove(path)
                    run = subprocess.run([shell, "-c", loop + "\necho after the loop"],
                                         cwd=directory, env=environment, capture_output=True,
                                         text=True, timeout=60)
                    self.assertTrue(os.path.exists(os.path.join(archive, "a_first.grd")))
                    self.assertFalse(os.path.exists(os.path.join(archive, "b_broken.grd")))
                    self.assertFalse(os.path.exists(os.path.join(archive, "c_last.grd")),
                                     "the loop went on after the failure")
                    self.assertIn("archive/b_broken.raw failed", run.stdout + run.stderr)
                    # It stops the loop, not the shell that typed it.
                    self.assertIn("after the loop", run.stdout)


if __name__ == "__main__":
    unittest.main()

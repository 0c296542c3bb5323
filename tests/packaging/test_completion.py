"""The bash completion, sourced into a plain bash (no bash-completion package needed) and
asked as readline asks it, through COMP_WORDS and COMP_CWORD: the commands and options that
--help lists, survey files by their extension in any case, directories, and the serial
devices for a port."""

import glob
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import usage_text  # noqa: E402

SCRIPT = os.path.join(os.environ["HALFCELL_SOURCE_DIR"], "completion", "halfcell.bash")
HALFCELL = usage_text.binary_of("HALFCELL_BINARY")
REPORT = usage_text.binary_of("HALFCELL_REPORT_BINARY")

# A directory of every kind of file that the completion tells apart.
FILES = ["deck.raw", "WIDE.RAW", "Line.Raw", "deck.grd", "OLD.GRD", "14_05_09.tmp",
         "15_00_00-2.TMP", "notes.txt", "deck.dat"]
DIRECTORIES = ["surveys"]


def expected_devices():
    """The serial devices as `halfcell ports` finds them: by-id links, USB and ACM devices,
    and the /dev/ttyS nodes with a UART behind them."""
    devices = sorted(glob.glob("/dev/serial/by-id/*")) + sorted(glob.glob("/dev/ttyUSB*"))
    devices += sorted(glob.glob("/dev/ttyACM*"))
    for node in sorted(glob.glob("/dev/ttyS*")):
        try:
            with open(f"/sys/class/tty/{os.path.basename(node)}/type") as kind:
                if int(kind.read().strip() or 0) != 0:
                    devices.append(node)
        except (OSError, ValueError):
            pass
    return devices


class CompletionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="halfcell-completion-")
        for name in FILES:
            open(os.path.join(cls.directory, name), "w").close()
        for name in DIRECTORIES:
            os.mkdir(os.path.join(cls.directory, name))
            open(os.path.join(cls.directory, name, "inner.raw"), "w").close()

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.directory], check=True)

    def complete(self, *words):
        """What the completion offers for the command line `words`, the last word being the
        one under the cursor."""
        function = "_halfcell_report" if words[0] == REPORT else "_halfcell"
        script = (f"source {shlex.quote(SCRIPT)}\n"
                  f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)})\n"
                  f"COMP_CWORD={len(words) - 1}\n"
                  f"{function}\n"
                  "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
        run = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], cwd=self.directory,
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        return sorted(line for line in run.stdout.splitlines() if line)

    def test_the_script_registers_both_programs(self):
        run = subprocess.run(["bash", "--norc", "-c", f"source {shlex.quote(SCRIPT)}; complete -p"],
                             capture_output=True, text=True, timeout=30)
        self.assertIn("complete -F _halfcell halfcell\n", run.stdout)
        self.assertIn("complete -F _halfcell_report halfcell-report\n", run.stdout)

    def test_halfcell_offers_every_command_and_option_of_its_help(self):
        help_text = usage_text.run_help(HALFCELL)
        helped = usage_text.invocations(usage_text.help_usage_lines(help_text, "halfcell"),
                                        "halfcell")
        commands = set(helped) - {""}
        first = set(self.complete("halfcell", ""))
        self.assertLessEqual(commands | helped[""][0] | usage_text.help_option_lines(help_text),
                             first)
        # After the port options the command words still come.
        self.assertLessEqual(commands, set(self.complete("halfcell", "--com1", "/dev/x", "")))
        for command in sorted(commands):
            with self.subTest(command=command):
                offered = set(self.complete("halfcell", command, "-"))
                self.assertLessEqual(helped[command][0], offered)

    def test_files_by_extension_in_any_case(self):
        cases = [
            (("halfcell", "convert", ""), ["Line.Raw", "WIDE.RAW", "deck.raw", "surveys"]),
            (("halfcell", "convert", "-q", "d"), ["deck.raw"]),
            (("halfcell", "convert", "surveys/"), ["surveys/inner.raw"]),
            (("halfcell", "split", ""), ["14_05_09.tmp", "15_00_00-2.TMP", "surveys"]),
            # A split takes one capture.
            (("halfcell", "split", "14_05_09.tmp", ""), []),
            (("halfcell", "convert", "-o", ""), ["surveys"]),
            (("halfcell", "receive", "--dir", ""), ["surveys"]),
            (("halfcell", "receive", "--timeout", ""), []),
            (("halfcell", "ports", ""), []),
        ]
        if REPORT:
            cases += [
                ((REPORT, ""), ["Line.Raw", "OLD.GRD", "WIDE.RAW", "deck.grd", "deck.raw",
                                "surveys"]),
                ((REPORT, "--format", ""), ["html", "pdf", "png", "svg"]),
                ((REPORT, "--electrode", "s"), ["sce"]),
                # A value the tool names in capitals: nothing to offer.
                ((REPORT, "--interval", ""), []),
            ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words), expected)

    def test_serial_devices_for_a_port(self):
        devices = expected_devices()
        self.assertEqual(self.complete("halfcell", "--com1", ""), devices)
        self.assertEqual(self.complete("halfcell", "receive", "--port", ""),
                         sorted(["COM1", "COM2"] + devices))
        self.assertEqual(self.complete("halfcell", "receive", "--port", "CO"), ["COM1", "COM2"])
        # A path that names no serial device, such as a bench logger's pseudo-terminal, is
        # completed as a path.
        self.assertEqual(self.complete("halfcell", "--com2", os.path.join(self.directory, "no")),
                         [os.path.join(self.directory, "notes.txt")])

    @unittest.skipUnless(REPORT, "halfcell-report is not built here")
    def test_report_offers_every_option_of_its_help(self):
        listed = usage_text.help_option_lines(usage_text.run_help(REPORT))
        self.assertTrue(listed)
        self.assertEqual(set(self.complete(REPORT, "-")), listed)


if __name__ == "__main__":
    unittest.main()

"""The bytes the program writes to its terminal, read raw from a pseudo-terminal: in a locale
whose character set is not UTF-8, a listed file name with bytes above 127 is drawn in ASCII
stand-ins and no byte above 127 (none of the C1 controls 0x80-0x9F of an 8-bit terminal) is
ever written; in a UTF-8 locale the same name is drawn in its code page 437 glyphs."""

import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time
import unittest

BINARY = os.environ.get("HALFCELL_BINARY", "halfcell")
# Code page 437: 0x9B is the cent sign (the C1 control CSI as a byte), 0xC4 a horizontal line
# (UTF-8 E2 94 80), 0x82 e with acute accent.
NAME = b"\x9b\xc4\x82x.raw"


class PtyRun:
    """The program on a pseudo-terminal of 80x25 in `directory`, with `env` added."""

    def __init__(self, directory, env):
        self.output = b""
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.chdir(directory)
                os.execve(BINARY, [BINARY], {**os.environ, **env})
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.status = None

    def read_until(self, what, timeout=10.0):
        deadline = time.monotonic() + timeout
        while what not in self.output:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"never saw {what!r}; got {self.output[-400:]!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:  # the program has gone and the terminal hung up
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"output ended before {what!r}")
                self.output += chunk

    def end(self, timeout=10.0):
        """Sends SIGTERM and returns the wait status, reading what is still written."""
        os.kill(self.pid, signal.SIGTERM)
        deadline = time.monotonic() + timeout
        while True:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    self.output += os.read(self.fd, 4096)
                except OSError:
                    pass
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                break
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
                raise AssertionError("the program did not end")
        os.close(self.fd)
        return status


class LocaleTest(unittest.TestCase):
    def listing_output(self, env):
        directory = tempfile.mkdtemp(prefix="halfcell-locale-")
        self.addCleanup(shutil.rmtree, directory, True)
        with open(os.path.join(os.fsencode(directory), NAME), "wb") as f:
            f.write(b"-1\r\n-57312\r\n")
        run = PtyRun(directory, env)
        try:
            run.read_until(b"DOS")
            os.write(run.fd, b"2")
            run.read_until(b"extension")
        finally:
            status = run.end()
        self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM)
        return run.output

    def test_a_non_utf8_locale_gets_ascii_stand_ins_and_no_byte_above_127(self):
        for locale in ("C", "POSIX"):
            with self.subTest(locale=locale):
                out = self.listing_output({"LC_ALL": locale})
                high = sorted({b for b in out if b >= 0x80})
                self.assertEqual(high, [], f"bytes above 127: {[hex(b) for b in high]}")
                # Blanks already on the terminal are not drawn again: the name, then the extension.
                self.assertIn(b"c-eX\x1b[2;9H.RAW", out)

    def test_a_utf8_locale_gets_the_glyphs(self):
        out = self.listing_output({"LC_ALL": "C.UTF-8"})
        self.assertIn("\u00a2\u2500\u00e9X\x1b[2;9H.RAW".encode(), out)


class Utf8NameTest(unittest.TestCase):
    def test_a_utf8_survey_name_is_listed_typed_and_converted(self):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from tmuxlib import TmuxSession
        examples = os.environ["HALFCELL_EXAMPLES"]
        directory = tempfile.mkdtemp(prefix="halfcell-utf8-name-")
        self.addCleanup(shutil.rmtree, directory, True)
        shutil.copy(os.path.join(examples, "line.raw"), os.path.join(directory, "Brücke_1.raw"))
        # A character code page 437 lacks (Ł, ź) is listed as a stand-in.
        shutil.copy(os.path.join(examples, "line.raw"), os.path.join(directory, "Łódź.raw"))
        # tmux passes the typed ü on as UTF-8 only in a UTF-8 locale of its own.
        saved = os.environ.get("LC_ALL")
        os.environ["LC_ALL"] = "C.UTF-8"
        try:
            with TmuxSession([BINARY], cwd=directory, env={"LC_ALL": "C.UTF-8"}) as s:
                s.wait_for("Quit to DOS")
                s.send_text("2")
                lines = s.wait_for("file to convert without extension ?")
                listing = "".join(lines[1:3])
                self.assertIn("BRüCKE_1.RAW", listing)
                self.assertIn("?óD?    .RAW", listing)
                s.send_text("Brücke_1")
                s.send_key("Enter")
                self.assertEqual(s.wait_exit(timeout=30), 0)
        finally:
            if saved is None:
                del os.environ["LC_ALL"]
            else:
                os.environ["LC_ALL"] = saved
        self.assertEqual(sorted(os.listdir(directory)),
                         ["Brücke_1.$$$", "Brücke_1.dat", "Brücke_1.grd", "Brücke_1.raw",
                          "Łódź.raw"])
        with open(os.path.join(directory, "Brücke_1.grd"), "rb") as got, \
                open(os.path.join(examples, "line.grd"), "rb") as expected:
            self.assertEqual(got.read(), expected.read())


if __name__ == "__main__":
    unittest.main()

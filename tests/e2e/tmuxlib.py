"""Drive the program in a detached tmux session of 80x25.

Each session has its own tmux server (its own -L socket), so tests run in parallel. The
command runs through a wrapper shell that records the terminal settings before and after
it, the program's pid and its exit status, and then stays alive without printing anything,
so the screen and the cursor are left exactly as the program left them.

    with TmuxSession([binary], cwd=tmp) as s:
        s.wait_for("Quit to DOS")
        s.send_text("q")
        assert s.wait_exit() == 0
"""

import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import uuid

# tmux key names for the keys the tests press.
KEYS = {
    "Enter": "Enter", "Escape": "Escape", "Tab": "Tab", "Backspace": "BSpace",
    "Up": "Up", "Down": "Down", "Left": "Left", "Right": "Right",
    "Home": "Home", "End": "End", "Insert": "IC", "Delete": "DC",
    "PageUp": "PPage", "PageDown": "NPage", "CtrlLeft": "C-Left", "CtrlRight": "C-Right",
    "CtrlEnd": "C-End", "CtrlC": "C-c",
    **{f"F{n}": f"F{n}" for n in range(1, 13)},
}


class Timeout(AssertionError):
    pass


class TmuxSession:
    """One program run in its own tmux server. Use as a context manager."""

    def __init__(self, argv, cwd=None, env=None, width=80, height=25):
        self.argv = list(argv)
        self.workdir = tempfile.mkdtemp(prefix="halfcell-e2e-")
        self.cwd = cwd or self.workdir
        self.env = dict(env or {})
        self.width = width
        self.height = height
        self.socket = "halfcell-" + uuid.uuid4().hex[:12]
        self.name = "t"
        self._started = False

    # --- lifecycle -----------------------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _path(self, name):
        return os.path.join(self.workdir, name)

    def start(self):
        conf = self._path("tmux.conf")
        with open(conf, "w") as f:
            # No status line, so the pane is the whole 80x25 window.
            f.write("set -g status off\nset -g remain-on-exit on\nset -g escape-time 0\n")
            f.write(f"set -g default-size {self.width}x{self.height}\n")
        exports = "".join(
            f"export {k}={shlex.quote(v)}\n" for k, v in self.env.items())
        program = " ".join(shlex.quote(a) for a in self.argv)
        wrapper = self._path("run.sh")
        with open(wrapper, "w") as f:
            f.write(
                "#!/bin/sh\n"
                f"{exports}"
                f"cd {shlex.quote(self.cwd)} || exit 99\n"
                f"stty -g > {shlex.quote(self._path('stty.before'))}\n"
                f"sh -c 'echo $$ > {shlex.quote(self._path('pid'))}; exec \"$@\"' sh {program}\n"
                f"echo $? > {shlex.quote(self._path('status.tmp'))}\n"
                f"stty -g > {shlex.quote(self._path('stty.after'))}\n"
                f"mv {shlex.quote(self._path('status.tmp'))} {shlex.quote(self._path('status'))}\n"
                "exec sleep 100000\n")
        os.chmod(wrapper, 0o755)
        self._tmux("-f", conf, "new-session", "-d", "-s", self.name,
                   "-x", str(self.width), "-y", str(self.height), wrapper)
        self._started = True

    def close(self):
        if self._started:
            subprocess.run(["tmux", "-L", self.socket, "kill-server"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._started = False
        shutil.rmtree(self.workdir, ignore_errors=True)

    def _tmux(self, *args):
        result = subprocess.run(["tmux", "-L", self.socket, *args],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"tmux {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    # --- keys ----------------------------------------------------------------------------

    def send_text(self, text):
        """Types the text literally."""
        self._tmux("send-keys", "-t", self.name, "-l", text)

    def send_key(self, *names):
        """Presses keys by name: Enter, Escape, F1, Up, CtrlLeft... (see KEYS)."""
        for name in names:
            self._tmux("send-keys", "-t", self.name, KEYS.get(name, name))

    # --- screen --------------------------------------------------------------------------

    def capture(self):
        """The pane as a list of `height` lines, each padded to `width`."""
        text = self._tmux("capture-pane", "-p", "-t", self.name)
        lines = text.split("\n")[: self.height]
        lines += [""] * (self.height - len(lines))
        return [line.ljust(self.width) for line in lines]

    def row(self, row):
        """Screen row, counted from 1."""
        return self.capture()[row - 1]

    def text_at(self, row, column, length):
        return self.row(row)[column - 1 : column - 1 + length]

    def cursor(self):
        """(row, column), counted from 1."""
        x, y = self._tmux("display-message", "-p", "-t", self.name,
                          "#{cursor_x},#{cursor_y}").strip().split(",")
        return int(y) + 1, int(x) + 1

    def wait_for(self, what, timeout=10.0):
        """Polls until `what` (text on the screen, or a predicate over capture()) holds."""
        if isinstance(what, str):
            text = what
            what = lambda lines: any(text in line for line in lines)
        deadline = time.monotonic() + timeout
        while True:
            lines = self.capture()
            if what(lines):
                return lines
            if time.monotonic() > deadline:
                raise Timeout("waited in vain; screen was:\n" + "\n".join(lines))
            time.sleep(0.05)

    def assert_stable(self, duration=0.3):
        """Checks that the screen and cursor do not change for `duration` seconds, and
        that the program is still running."""
        first = (self.capture(), self.cursor())
        deadline = time.monotonic() + duration
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = (self.capture(), self.cursor())
            if now != first:
                raise AssertionError("screen changed:\n" + "\n".join(now[0]))
        if self.exit_status() is not None:
            raise AssertionError(f"program ended with status {self.exit_status()}")
        return first[0]

    # --- the program ---------------------------------------------------------------------

    def pid(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open(self._path("pid")) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                raise Timeout("the program never started")
            time.sleep(0.05)

    def signal(self, signum=signal.SIGTERM):
        os.kill(self.pid(), signum)

    def process_state(self):
        """The program's state letter from /proc (R, S, T for stopped...), None once gone."""
        try:
            with open(f"/proc/{self.pid()}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except (FileNotFoundError, ProcessLookupError):
            return None

    def terminal_settings(self):
        """The pane terminal's settings as `stty -a` reports them, as a set of words."""
        tty = self._tmux("display-message", "-p", "-t", self.name, "#{pane_tty}").strip()
        result = subprocess.run(["stty", "-F", tty, "-a"], capture_output=True, text=True,
                                check=True)
        return set(result.stdout.replace(";", " ").split())

    def resize(self, width, height):
        """Resizes the window (the program gets SIGWINCH); capture() follows the new size."""
        self._tmux("resize-window", "-t", self.name, "-x", str(width), "-y", str(height))
        self.width = width
        self.height = height

    def exit_status(self):
        """The exit status, or None while the program runs (128 + n after signal n)."""
        try:
            with open(self._path("status")) as f:
                return int(f.read().strip())
        except FileNotFoundError:
            return None

    def wait_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            status = self.exit_status()
            if status is not None:
                return status
            if time.monotonic() > deadline:
                raise Timeout("the program did not end; screen was:\n"
                              + "\n".join(self.capture()))
            time.sleep(0.05)

    def terminal_restored(self):
        """After the program ended: True when the terminal settings are those it started
        with (cooked mode, echo)."""
        with open(self._path("stty.before")) as f:
            before = f.read().strip()
        with open(self._path("stty.after")) as f:
            after = f.read().strip()
        return before == after and before != ""


def run_test_functions(namespace):
    """Runs every test_* function of a script's namespace in name order, for scripts that
    need no unittest fixtures; a failing assertion ends the script with its traceback."""
    tests = [value for name, value in sorted(namespace.items()) if name.startswith("test_")]
    for test in tests:
        print(f"-- {test.__name__}", flush=True)
        test()
    print("ok")

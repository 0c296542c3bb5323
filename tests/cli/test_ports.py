#!/usr/bin/env python3
"""halfcell ports: the mapping of COM1 and COM2 and where it comes from, and for a port's
device whether this user can open it, who holds its lock (live or stale) and who has it
open."""

import os
import shutil
import subprocess
import tempfile

BINARY = os.environ["HALFCELL_BINARY"]


def ports(env, *arguments):
    result = subprocess.run([BINARY, *arguments, "ports"], capture_output=True, text=True,
                            env=env, timeout=20, stdin=subprocess.DEVNULL)
    return result.returncode, result.stdout, result.stderr


def device_line(out, device):
    lines = [line for line in out.splitlines() if line.startswith(f"  {device} ")]
    assert len(lines) == 1, out
    return lines[0]


def test_ports_shows_the_mapping_and_who_holds_a_device():
    master, slave = os.openpty()  # this process keeps the device open
    device = os.ttyname(slave)
    locks = tempfile.mkdtemp(prefix="halfcell-ports-")
    try:
        env = {k: v for k, v in os.environ.items() if not k.startswith("HALFCELL_COM")}
        env.update(HALFCELL_LOCK_DIR=locks, HALFCELL_COM2=device)
        status, out, err = ports(env)
        assert (status, err) == (0, ""), err
        assert "  COM1  /dev/ttyS0  (default)\n" in out, out
        assert f"  COM2  {device}  (from HALFCELL_COM2)\n" in out, out
        line = device_line(out, device)
        assert line.startswith(f"  {device} [COM2]: can open"), line
        assert f"open by process {os.getpid()}" in line, line
        assert "lock" not in line, line

        lock = os.path.join(locks, "LCK.." + device[5:].replace("/", "_"))
        sleeper = subprocess.Popen(["sleep", "60"])
        try:
            for pid, said in ((sleeper.pid, f"locked by process {sleeper.pid} (sleep)"),
                              (999999999, "stale lock of process 999999999")):
                with open(lock, "w") as f:
                    f.write("%10d\n" % pid)
                # Mapped by the option this time: it wins over the variable.
                status, out, _ = ports(env, "--com1", device)
                assert status == 0
                assert f"  COM1  {device}  (from --com1)\n" in out, out
                assert said in device_line(out, device), out
        finally:
            sleeper.kill()
            sleeper.wait()

        for extra, what in (("ports", "unexpected argument 'ports'"),
                            ("-l", "unknown option '-l'")):
            result = subprocess.run([BINARY, "ports", extra], capture_output=True, text=True,
                                    env=env, timeout=20, stdin=subprocess.DEVNULL)
            assert (result.returncode, result.stdout, result.stderr) == \
                (2, "", f"halfcell ports: {what}; usage: halfcell ports\n"), result
    finally:
        os.close(master)
        os.close(slave)
        shutil.rmtree(locks)


if __name__ == "__main__":
    test_ports_shows_the_mapping_and_who_holds_a_device()
    print("ok")

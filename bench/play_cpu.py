#!/usr/bin/python3
"""CPU cost of a play: runs zkt in tmux at 80 x 25, presses P on the main menu and reads the process's
utime + stime from /proc/PID/stat over the given number of seconds of play.

    bench/play_cpu.py build/zkt examples/demo.mid [seconds] [zkt options...]

    bench/play_cpu.py build/zkt examples/demo.mid 30 /I0
    bench/play_cpu.py build/zkt examples/demo.mid 30 /O/tmp/capture.txt

Prints the CPU seconds used, their share of one core, and how often the process's threads woke.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from zkt_tmux import Zkt  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 of the whole line (utime, stime), counted after the command's closing bracket.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wakeups(pid):
    """Context switches of all the process's threads so far: how often its threads woke."""
    n = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        n += int(line.split()[1])
        except OSError:
            pass
    return n


def zkt_pid(z):
    shell = z.tmux("display-message", "-p", "-t", "zkt", "#{pane_pid}").strip()
    r = subprocess.run(["pgrep", "-P", shell, "-x", "zkt"], capture_output=True, text=True)
    return int(r.stdout.split()[0])


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, song = sys.argv[1], os.path.abspath(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0
    options = sys.argv[4:]
    with Zkt(binary, [*options, song]) as z:
        z.wait_for("Main Menu")
        pid = zkt_pid(z)
        z.send("p")
        z.wait_for("PLAY")
        before, woke, t0 = cpu_seconds(pid), wakeups(pid), time.monotonic()
        time.sleep(seconds)
        after, woke, t1 = cpu_seconds(pid), wakeups(pid) - woke, time.monotonic()
        z.send("Escape")
        z.wait_for("Main Menu")
        z.send("q")
        z.wait_exit()
    used = after - before
    print("%.2f s CPU over %.1f s of play: %.2f %% of one core, %.1f wake-ups a second (all threads)"
          % (used, t1 - t0, 100 * used / (t1 - t0), woke / (t1 - t0)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

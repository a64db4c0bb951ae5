#!/usr/bin/python3
"""CPU cost of a play: runs zkt in tmux at 80 x 25, presses P on the main menu and reads what the
process's threads used over the given number of seconds of play (their run time from
/proc/PID/task/TID/schedstat, in nanoseconds, and their context switches).

    bench/play_cpu.py build/zkt examples/demo.mid [seconds] [zkt options...]

    bench/play_cpu.py build/zkt examples/demo.mid 30 /I0
    bench/play_cpu.py build/zkt examples/demo.mid 30 /O/tmp/capture.txt

Prints the CPU seconds used, their share of one core and how often the threads woke, for the whole
process and for each thread (the foreground first, then the others in the order they started).
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from zkt_tmux import Zkt  # noqa: E402


def threads(pid):
    """{tid: (run time in s, context switches)} of every thread of the process."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                run = int(f.read().split()[0]) / 1e9
            switches = 0
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            out[int(tid)] = (run, switches)
        except OSError:
            pass
    return out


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
        time.sleep(0.5)  # the threads a play starts are there
        before, t0 = threads(pid), time.monotonic()
        time.sleep(seconds)
        after, t1 = threads(pid), time.monotonic()
        z.send("Escape")
        z.wait_for("Main Menu")
        z.send("q")
        z.wait_exit()
    span = t1 - t0
    rows = []
    for tid in sorted(after):
        run0, sw0 = before.get(tid, (0.0, 0))
        rows.append((tid, after[tid][0] - run0, after[tid][1] - sw0))
    used = sum(r[1] for r in rows)
    woke = sum(r[2] for r in rows)
    print("%.3f s CPU over %.1f s of play: %.3f %% of one core, %.1f wake-ups a second (all threads)"
          % (used, span, 100 * used / span, woke / span))
    for tid, run, switches in rows:
        if run > 0 or switches > 0:
            print("  thread %d: %.3f %% of one core, %.1f wake-ups a second" % (tid, 100 * run / span, switches / span))
    return 0


if __name__ == "__main__":
    sys.exit(main())

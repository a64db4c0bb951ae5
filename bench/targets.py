#!/usr/bin/python3
"""Start-up and load figures of zkt side by side with their floors, in one run (rounds interleaved, so
that a busy machine weighs on both sides alike):

- main menu: from the start of `zkt /I0` in a terminal (a pty of 80 x 25) until "Main Menu" is drawn,
  against bench_bare_curses, which draws the same menu with ncursesw alone;
- `zkt /?` against `true`, start to exit;
- resident memory at the main menu (no synth open), against the bare curses program;
- loads of 1, 5 and 20 MB format-1 files and of a 5 MB format-0 file against read(2) + memcpy of the
  same file (bench_load), and the peak resident memory of each, a process each.

    bench/targets.py BUILD [rounds] [other zkt ...]

Other zkt binaries (an older build, say) are timed in the same rounds for the first three figures.
"""

import fcntl
import json
import os
import pty
import re
import select
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

ENV = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8", HOME=os.environ.get("HOME", "/tmp"))


def to_menu(argv, marker=b"Main Menu", timeout=10.0):
    """Starts argv on a new 80 x 25 pty; returns (seconds until marker was written, the process's
    resident memory in KiB once the screen is quiet), then kills it."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execve(argv[0], argv, ENV)
    start = time.perf_counter()
    seen, shown = b"", None
    try:
        while shown is None and time.perf_counter() - start < timeout:
            r, _, _ = select.select([fd], [], [], 0.5)
            if r:
                try:
                    seen += os.read(fd, 65536)
                except OSError:
                    break
                if marker in seen:
                    shown = time.perf_counter() - start
        # Let it settle, then read its memory as it waits for a key.
        end = time.perf_counter() + 0.3
        while time.perf_counter() < end:
            r, _, _ = select.select([fd], [], [], 0.05)
            if r:
                os.read(fd, 65536)
        rss = 0
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)
    if shown is None:
        raise RuntimeError("%s never showed %r; it wrote %r" % (argv, marker, seen[-300:]))
    return shown, rss


def run_time(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV)
    return time.perf_counter() - start


def rotated(xs, n):
    n %= len(xs)
    return xs[n:] + xs[:n]


def median(xs):
    return statistics.median(xs)


def load_figures(build, reps):
    out = subprocess.run([os.path.join(build, "bench_load"), "--benchmark_repetitions=%d" % reps,
                          "--benchmark_enable_random_interleaving=true", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], []).append(b["real_time"])
    return {name: median(ts) for name, ts in runs.items()}


def peak_rss(build, kind):
    out = subprocess.run([os.path.join(build, "bench_load"), "--peak-rss=" + kind], capture_output=True, text=True,
                         check=True).stdout
    return int(re.search(r"peak_rss_kib=(\d+)", out).group(1))


def row(what, figure, floor, unit, goal=None):
    ratio = figure / floor if floor else float("nan")
    verdict = "" if goal is None else ("met" if ratio <= goal else "not met")
    goal_text = "" if goal is None else "<= %.2fx" % goal
    print("%-34s %10.2f %-3s %10.2f %-3s %6.2fx  %-9s %s" % (what, figure, unit, floor, unit, ratio, goal_text, verdict))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    zkts = [os.path.join(build, "zkt")] + sys.argv[3:]
    bare = os.path.join(build, "bench_bare_curses")
    true = "/bin/true"

    menu = {z: [] for z in zkts + [bare]}
    rss = {z: [] for z in zkts + [bare]}
    usage = {z: [] for z in zkts + [true]}
    for i in range(rounds):
        # Each program goes first in as many rounds as the others: the first start after the menus'
        # terminals close is the slowest.
        for z in rotated(zkts + [bare], i):
            t, m = to_menu([z, "/I0"] if z != bare else [z])
            menu[z].append(t * 1000)
            rss[z].append(m / 1024)
        for z in rotated(zkts + [true], i):
            usage[z].append(run_time([z, "/?"] if z != true else [z]) * 1000)

    print("%-34s %14s %14s %7s  %-9s" % ("figure", "zkt", "floor", "ratio", "target"))
    for z in zkts:
        tag = "" if z == zkts[0] else " (%s)" % z
        row("main menu shown" + tag, median(menu[z]), median(menu[bare]), "ms", 1.2)
        row("zkt /? start to exit" + tag, median(usage[z]), median(usage[true]), "ms", 2.0)
        row("RSS at the main menu" + tag, median(rss[z]), median(rss[bare]), "MB")
        print("%-34s %10.2f MB  (target: under 5 MB) %s" % ("  idle RSS, no synth" + tag, median(rss[z]),
                                                          "met" if median(rss[z]) < 5 else "not met"))

    loads = load_figures(build, max(5, rounds // 2))
    goals = {"f1_1": 1.3, "f1_5": 1.3, "f1_20": 1.3, "f0_5": 2.0}
    names = {"f1_1": "load 1 MB format 1", "f1_5": "load 5 MB format 1", "f1_20": "load 20 MB format 1",
             "f0_5": "load 5 MB format 0 (split)"}
    for kind, goal in goals.items():
        row(names[kind], loads["BM_Load/" + kind], loads["BM_ReadFloor/" + kind], "ms", goal)
    for kind in goals:
        row("peak RSS, " + names[kind], peak_rss(build, kind) / 1024, peak_rss(build, "floor_" + kind) / 1024, "MB")


if __name__ == "__main__":
    main()

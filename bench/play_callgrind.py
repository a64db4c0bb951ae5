#!/usr/bin/python3
"""Instructions of a play: runs zkt under callgrind in tmux at 80 x 25, presses P on the main menu,
zeroes the counts a second into the play and dumps them the given number of seconds later; prints
each thread's instructions a second of play (the foreground first). The machine's load does not
change these figures, as it does the CPU time bench/play_cpu.py reads.

    bench/play_callgrind.py build/zkt examples/demo.mid [seconds] [zkt options...]

    bench/play_callgrind.py build/zkt examples/demo.mid 10 /I0

The dump files stay in a temporary folder, whose name is printed, for callgrind_annotate.
"""

import glob
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from zkt_tmux import Zkt  # noqa: E402


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, song = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    options = sys.argv[4:]
    out = tempfile.mkdtemp(prefix="zkt-callgrind-")
    wrapper = os.path.join(out, "zkt")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec valgrind --tool=callgrind --separate-threads=yes "
                "--callgrind-out-file=%s/cg.%%p %s \"$@\" 2>%s/valgrind.log\n" % (out, binary, out))
    os.chmod(wrapper, 0o755)
    with Zkt(wrapper, [*options, song], patience=60.0) as z:
        z.wait_for("Main Menu")
        z.send("p")
        z.wait_for("PLAY")
        time.sleep(1)
        subprocess.run(["callgrind_control", "-z"], capture_output=True)
        time.sleep(seconds)
        subprocess.run(["callgrind_control", "-d"], capture_output=True)
        z.send("Escape")
        z.wait_for("Main Menu")
        z.send("q")
        z.wait_exit()
    dumps = sorted(glob.glob(os.path.join(out, "cg.*.1-*")))
    if not dumps:
        print("no dump in %s (see valgrind.log there)" % out)
        return 1
    for path in dumps:
        with open(path) as f:
            total = next((int(line.split()[1]) for line in f if line.startswith("summary:")), 0)
        print("thread %s: %.0f instructions a second of play" % (path.rsplit("-", 1)[1], total / seconds))
    print("dumps in %s" % out)
    return 0


if __name__ == "__main__":
    sys.exit(main())

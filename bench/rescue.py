#!/usr/bin/python3
"""Time of the rescue at the end: zkt in tmux at 80 x 25 on a song of the given size (a title track and
one piano track), the title track deleted so that the song is changed, then SIGTERM; measures the time
from the signal to the end of the process (the rescue file written, synced and closed, the terminal
restored), over several runs.

    bench/rescue.py build/zkt [megabytes] [runs] [folder]

    bench/rescue.py build/zkt 38 5

The folder (default: a new one under /tmp) is where the song and its rescue file go: a folder on the
disk to be measured.
"""

import os
import signal
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import zkt_tmux  # noqa: E402
from zkt_tmux import Zkt  # noqa: E402


def chunk(tag, body):
    return tag + len(body).to_bytes(4, "big") + body


def song_bytes(size):
    title = chunk(b"MTrk", b"\0\xff\x03\x05Title\0\xff\x2f\0")
    piano = chunk(b"MTrk", b"\0\x90\x3c\x64\x18\x80\x3c\0" * (size // 8) + b"\0\xff\x2f\0")
    return b"MThd\0\0\0\6\0\1\0\2\0\x60" + title + piano


def one_run(zkt, folder):
    rescue = os.path.join(folder, "big-SAVE.MID")
    if os.path.exists(rescue):
        os.remove(rescue)
    with Zkt(zkt, ["/I0", "big.mid"], cwd=folder) as z:
        z.open_track_list()
        z.send("d")
        z.wait_for("Title:no name")
        pid = z.pid()
        start = time.monotonic()
        os.kill(pid, signal.SIGTERM)
        if not zkt_tmux.wait_gone_process(pid, timeout=120):
            raise RuntimeError("zkt did not end")
        took = time.monotonic() - start
    if not os.path.exists(rescue):
        raise RuntimeError("no rescue file")
    return took, os.path.getsize(rescue)


def main():
    zkt = sys.argv[1]
    mb = float(sys.argv[2]) if len(sys.argv) > 2 else 38
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    own = None if len(sys.argv) > 4 else tempfile.TemporaryDirectory(prefix="zkt-rescue-")
    folder = sys.argv[4] if len(sys.argv) > 4 else own.name
    with open(os.path.join(folder, "big.mid"), "wb") as f:
        f.write(song_bytes(int(mb * 1000 * 1000)))
    times = []
    for _ in range(runs):
        took, size = one_run(zkt, folder)
        times.append(took)
    print("rescue of %.1f MB: min %.3f s, median %.3f s, max %.3f s over %d runs"
          % (size / 1e6, min(times), statistics.median(times), max(times), runs))


if __name__ == "__main__":
    main()

"""Songs play at their own speed: the note-ons of a real-time /O capture against the song times that
mido computes for the same file. What is compared is speed, the slope of capture time over song time,
so a loaded machine that makes single bytes late does not fail the test."""

import os
import shutil
import unittest

import mido

import zkt_tmux
from zkt_tmux import Zkt, song_note_times

MAX_SPEED_ERROR = 0.0005  # 0.05 %


def write_song(path, division, tempos, notes_per_quarter, quarters):
    """One track: the tempo map (quarter, microseconds per quarter) and a note every 1/notes_per_quarter
    quarter, on and off in turn."""
    mid = mido.MidiFile(type=1, ticks_per_beat=division)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    events = [(q * division, 0, mido.MetaMessage("set_tempo", tempo=us)) for q, us in tempos]
    step = division // notes_per_quarter
    for i in range(quarters * notes_per_quarter):
        events.append((i * step, 1, mido.Message("note_on", note=60 + i % 12, velocity=100)))
        events.append((i * step + step // 2, 1, mido.Message("note_on", note=60 + i % 12, velocity=0)))
    at = 0
    for tick, _, msg in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(msg.copy(time=tick - at))
        at = tick
    mid.save(path)


def capture_note_times(path):
    """Seconds of every sounding note-on in an /O capture, running status and timing clocks included."""
    status, data, times, first_us = 0, [], [], 0
    with open(path) as f:
        for line in f:
            us, b = line.split()
            us, b = int(us), int(b, 16)
            if b >= 0xF8:
                continue  # real-time bytes may come between a status and its data
            if b >= 0x80:
                status, data = b, []
                continue
            if not data:
                first_us = us
            data.append(b)
            if len(data) == 2:
                if status & 0xF0 == 0x90 and data[1] > 0:
                    times.append(first_us / 1e6)
                data = []
    return times


def slope(xs, ys):
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)


def clocks(path):
    with open(path) as f:
        return sum(1 for line in f if line.split()[1] == "F8")


class Speed(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.join(os.environ.get("TMPDIR", "/tmp"), "zkt-speed-%d-%s" % (os.getpid(), self.id()))
        os.makedirs(self.dir, exist_ok=True)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def play(self, division, tempos, notes_per_quarter, quarters):
        song = os.path.join(self.dir, "song.mid")
        wire = os.path.join(self.dir, "wire.txt")
        write_song(song, division, tempos, notes_per_quarter, quarters)
        with Zkt(zkt_tmux.binary(), ["/I1", "/Owire.txt", "song.mid"], cwd=self.dir) as z:
            z.wait_for("Main Menu")
            z.send("p")
            z.wait_for(" PLAY ")
            z.wait_for("Main Menu", timeout=60)  # the song ends by itself
            self.assertEqual(z.quit(), 0)
        want, got = song_note_times(song), capture_note_times(wire)
        self.assertEqual(len(want), len(got))
        speed = slope(want, got)
        self.assertLess(abs(speed - 1), MAX_SPEED_ERROR, "capture time / song time = %.6f" % speed)
        return clocks(wire)

    def test_fractional_tempo_at_a_division_not_of_24(self):
        # 75.3 BPM over division 1000: 10 s. The timing clock is 24 a quarter note: one at position 0
        # and 285 up to the last note-off at 11875, and at most two more before the Stop.
        f8 = self.play(1000, [(0, 796813)], 4, 12)
        self.assertGreaterEqual(f8, 286)
        self.assertLessEqual(f8, 288)

    def test_tempo_map(self):
        # 130, 87.5, 160.2 and 60 BPM over division 96: 10 s.
        self.play(96, [(0, 461538), (4, 685714), (8, 374531), (14, 1000000)], 4, 16)


if __name__ == "__main__":
    zkt_tmux.main()

"""Playing a song in a real terminal: the play screen follows it, it ends by itself or on ESC, and a
signal in the middle of it still releases every note; the /O capture shows what went out."""

import os
import shutil
import signal
import time
import unittest

import zkt_tmux
from zkt_tmux import Zkt

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "demo.mid")

RESET = [b for n in range(16) for b in (0xB0 + n, 0x79, 0x00)]
# Hold off and all notes off on every channel, the second message with running status.
NOTES_OFF = [b for n in range(16) for b in (0xB0 + n, 0x40, 0x00, 0x7B, 0x00)]
METER_GLYPHS = set("\u2588\u258f\u258e\u258d\u258c\u258b\u258a\u2589")


def captured(path):
    """The bytes of an /O capture file, in order."""
    with open(path) as f:
        return [int(line.split()[1], 16) for line in f if line.strip()]


def cells_text(z, x, y, n):
    """The characters of n cells from (x, y); a wide character counts two cells."""
    return "".join(ch for ch, _ in z.cells(y)[x - 1:x - 1 + n])


def meters(z):
    """The two meter cells of the 16 channel rows."""
    return [cells_text(z, 31, y, 2) for y in range(4, 20)]


class Play(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.join(os.environ.get("TMPDIR", "/tmp"), "zkt-play-%d-%s" % (os.getpid(), self.id()))
        os.makedirs(self.dir, exist_ok=True)
        shutil.copy(DEMO, os.path.join(self.dir, "demo.mid"))
        self.wire = os.path.join(self.dir, "wire.txt")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def start_play(self, z):
        z.wait_for("Main Menu")
        z.send("p")
        rows = z.wait_for(" PLAY ")
        z.wait_for("Division:480")
        return rows

    def check_frame(self, data):
        self.assertEqual(data[:49], RESET + [0xFA], "the play starts with the reset and Start")
        self.assertEqual(data[-81:], [0xFC] + NOTES_OFF, "the play ends with Stop and the notes off")

    def test_song_plays_to_the_end(self):
        with Zkt(zkt_tmux.binary(), ["/I1", "/Owire.txt", "demo.mid"], cwd=self.dir) as z:
            self.start_play(z)
            rows = z.wait_for("Meas:  2")
            self.assertIn("zkt demo", rows[1], "the first text of track 1 is the title")
            self.assertIn("MIDI I/F:RS-232C COM1", rows[19])
            self.assertIn("Copyright:", rows[23])
            seen = set()
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline and len(seen) < 3:
                seen.add(tuple(meters(z)))
                time.sleep(0.1)
            self.assertGreaterEqual(len(seen), 3, "the meters move")
            self.assertTrue(any(set(m) & METER_GLYPHS for m in seen for m in m), "meter bars show")
            z.wait_for("Main Menu", timeout=60)  # the song ends by itself
            self.assertEqual(z.quit(), 0)
            self.assertEqual(z.terminal_problem(), "", z.text())
        data = captured(self.wire)
        self.check_frame(data)
        self.assertGreater(sum(1 for b in data if 0x90 <= b <= 0x9F), 20, "notes went out")
        self.assertGreater(data.count(0xF8), 1000, "the timing clock runs")

    def test_escape_and_space_stop(self):
        for key in ("Escape", "Space"):
            with self.subTest(key=key), Zkt(zkt_tmux.binary(), ["/I1", "/Owire.txt", "demo.mid"], cwd=self.dir) as z:
                self.start_play(z)
                z.wait_for("Meas:  2")
                z.send(key)
                z.wait_for("Main Menu", timeout=3)
                self.assertEqual(z.quit(), 0)
                data = captured(self.wire)
                self.check_frame(data)
                self.assertLess(data.count(0xF8), 400, "stopped early")

    def test_resize_while_playing(self):
        """The play screen waits for its clock, not for a key: a resize still shows at once, and the
        screen comes back whole when the size does."""
        with Zkt(zkt_tmux.binary(), ["/I0", "demo.mid"], cwd=self.dir) as z:
            self.start_play(z)
            z.tmux("resize-window", "-t", "zkt", "-x", "60", "-y", "20")
            z.wait_for("at least 80 x 25", timeout=2)
            z.tmux("resize-window", "-t", "zkt", "-x", "80", "-y", "25")
            z.wait_for("Copyright:", timeout=2)
            rows = z.settle()
            self.assertIn("CH SEQ_NAME", rows[2])
            self.assertIn("Division:480", rows[2])
            self.assertIn("Copyright:", rows[23])
            z.send("Escape")
            z.wait_for("Main Menu", timeout=3)
            self.assertEqual(z.quit(), 0)

    def test_signal_while_playing_releases_the_notes(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig=sig.name), Zkt(zkt_tmux.binary(), ["/I1", "/Owire.txt", "demo.mid"],
                                                 cwd=self.dir) as z:
                self.start_play(z)
                z.wait_for("Meas:  2")
                z.signal(sig)
                self.assertEqual(z.wait_exit(), 128 + sig)
                self.assertEqual(z.terminal_problem(), "", z.text())
                self.check_frame(captured(self.wire))

    def test_capture_pipe_whose_reader_leaves(self):
        # The reader takes a few bytes and goes away: the play goes on, and zkt ends normally.
        fifo = os.path.join(self.dir, "wire.fifo")
        os.mkfifo(fifo)
        reader = os.fork()
        if reader == 0:
            with open(fifo, "rb") as f:
                f.read(200)
            os._exit(0)
        with Zkt(zkt_tmux.binary(), ["/I1", "/Owire.fifo", "demo.mid"], cwd=self.dir) as z:
            self.start_play(z)
            os.waitpid(reader, 0)
            z.wait_for("Meas:  2")
            z.send("Escape")
            # Said once, on row 2, when the play is over.
            rows = z.wait_for("cannot write wire.fifo: Broken pipe", timeout=3)
            self.assertTrue(rows[1].startswith("cannot write wire.fifo: Broken pipe"), rows[1])
            z.send("x")
            z.wait_for("Main Menu", timeout=3)
            z.send("p")
            z.wait_for("Meas:  1")
            z.send("Escape")
            z.wait_for("Main Menu", timeout=3)  # nothing more to say
            self.assertEqual(z.quit(), 0)
            self.assertEqual(z.terminal_problem(), "", z.text())

    def test_capture_fifo_without_a_reader_is_not_ready(self):
        os.mkfifo(os.path.join(self.dir, "wire.fifo"))
        with Zkt(zkt_tmux.binary(), ["/I1", "/Owire.fifo", "demo.mid"], cwd=self.dir) as z:
            rows = z.wait_for("MIDI I/F NOT READY !!", timeout=3)
            self.assertIn("cannot open wire.fifo: no program reads the FIFO", "\n".join(rows))
            z.send("x")
            z.wait_for("Main Menu")
            self.assertEqual(z.quit(), 0)

    def test_capture_on_a_full_disk_says_so_after_the_play(self):
        with Zkt(zkt_tmux.binary(), ["/I1", "-O/dev/full", "demo.mid"], cwd=self.dir) as z:
            self.start_play(z)
            z.wait_for("Meas:  2")  # the play goes on without the capture
            z.send("Escape")
            rows = z.wait_for("cannot write /dev/full: No space left on device", timeout=3)
            self.assertIn("PLAY", rows[0])
            z.send("x")
            z.wait_for("Main Menu", timeout=3)
            self.assertEqual(z.quit(), 0)

    def test_keys_while_playing(self):
        with Zkt(zkt_tmux.binary(), ["/I1", "/Owire.txt", "demo.mid"], cwd=self.dir) as z:
            self.start_play(z)
            z.wait_value(lambda: z.cursor()[:2], (3, 4))  # the cursor starts on channel 1
            z.wait_for("Meas:  2")  # past the song's own volume settings
            z.send("Enter")  # mute channel 1
            z.wait_for(" 1*")
            z.send("Right", "PageUp")  # ROLL UP on channel 1's volume: 101
            z.send(*["Down"] * 16)  # below channel 16: the tempo offset field
            z.send("PageDown")  # offset -1
            z.wait_value(lambda: (cells_text(z, 34, 4, 3), cells_text(z, 12, 21, 4), z.cursor()[:2]),
                         ("101", "-  1", (12, 21)))
            z.send("Escape")
            z.wait_for("Main Menu", timeout=3)
            self.assertEqual(z.quit(), 0)
        data = captured(self.wire)
        self.check_frame(data)
        text = " ".join("%02X" % b for b in data)
        self.assertIn("B0 07 65", text, "the new volume went out")


if __name__ == "__main__":
    zkt_tmux.main()

"""The shell commands next to the screen they stand in for: --play sends what the play screen sends, and
--render writes the WAV file the screen's play writes with /O<file>.wav, byte for byte."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))

import songs  # noqa: E402
import zkt_tmux  # noqa: E402


def captured(path):
    """(microseconds, byte) of every line of an /O capture file."""
    with open(path) as f:
        return [(int(us), int(b, 16)) for us, b in (line.split() for line in f if line.strip())]


class ShellAndScreen(zkt_tmux.InFolder):
    def play_on_screen(self, song, out, linger=0.0):
        """Plays the song from the main menu with /O<out>; waits linger seconds after it before quitting."""
        with self.zkt("/I1", "-O" + out, song) as z:
            z.wait_for("Main Menu")
            z.send("p")
            z.wait_for(" PLAY ")
            z.wait_for("Main Menu", timeout=60)
            time.sleep(linger)
            self.assertEqual(z.quit(), 0)

    def test_play_sends_what_the_play_screen_sends(self):
        song = self.path("f1.mid")
        mid = songs.format1(song)
        self.play_on_screen(song, self.path("screen.txt"))
        r = subprocess.run([zkt_tmux.binary(), "--play", song, "/I1", "-O" + self.path("shell.txt")],
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        screen, shell = captured(self.path("screen.txt")), captured(self.path("shell.txt"))
        self.assertEqual([b for _, b in shell], [b for _, b in screen], "the same bytes in the same order")
        # Both in real time: the song's length apart from the first byte to the Stop.
        for cap in (screen, shell):
            stop = [us for us, b in cap if b == 0xFC][-1]
            self.assertAlmostEqual((stop - cap[0][0]) / 1e6, mid.length, delta=0.5)

    def test_render_is_the_screens_wav_render_byte_for_byte(self):
        song = self.path("f1.mid")
        songs.format1(song)  # tempo changes and a long SysEx
        # The notes ring out for two seconds after the play; the file ends there.
        self.play_on_screen(song, self.path("screen.wav"), linger=2.5)
        r = subprocess.run([zkt_tmux.binary(), "--render", song, self.path("shell.wav")], capture_output=True,
                           timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("screen.wav"), "rb") as a, open(self.path("shell.wav"), "rb") as b:
            screen, shell = a.read(), b.read()
        self.assertEqual(len(shell), len(screen))
        self.assertTrue(shell == screen, "the render is the screen's render")


if __name__ == "__main__":
    zkt_tmux.main()

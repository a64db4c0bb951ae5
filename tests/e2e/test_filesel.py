"""The file selector over real directories in a real terminal: pages of a large directory, row 25, long
names, a typed "..", and which file a typed name opens when names differ only in case."""

import os
import shutil

import mido

import zkt_tmux
from zkt_tmux import Zkt


def write_song(path, program):
    """A one-track format-1 song whose program change tells which file was loaded."""
    song = mido.MidiFile(type=1, ticks_per_beat=96)
    track = mido.MidiTrack()
    track.append(mido.Message("program_change", program=program, time=0))
    song.tracks.append(track)
    song.save(path)


class Selector(zkt_tmux.InFolder):
    def test_three_hundred_names_in_pages(self):
        write_song(self.path("s000.mid"), 0)
        for k in range(1, 300):
            shutil.copy(self.path("s000.mid"), self.path("s%03d.mid" % k))
        write_song(self.path("s250.mid"), 50)
        os.mkdir(self.path("sub"))
        write_song(self.path("sub/one.mid"), 1)
        with Zkt(zkt_tmux.binary(), ["/I0", self.dir]) as z:
            rows = z.wait_for("s099.mid")
            self.assertTrue(rows[2].endswith("   more >>"), rows[2])
            self.assertTrue(rows[22].startswith("s095.mid"), rows[22])
            z.send("PageDown")
            rows = z.wait_for("s199.mid")
            self.assertTrue(rows[2].endswith("<< more >>"), rows[2])
            z.send("PageDown")
            rows = z.wait_for("s299.mid")
            self.assertTrue(rows[2].endswith("<< more"), rows[2])
            self.assertTrue(rows[3].startswith("s200.mid"), rows[3])
            self.assertEqual(rows[23:25], [""] * 2)  # rows 24-25: no name until the bar is in the list
            # Into the list, then down 10 rows: s250 is the file that loads (program 50).
            z.send("Down")
            rows = z.wait_for(" bytes  ")
            self.assertRegex(rows[23], r"^s200\.mid  \d+ bytes  \d{4}-\d\d-\d\d \d\d:\d\d$")
            z.send(*["Down"] * 10, "Enter")
            z.wait_for("Main Menu")
            z.save_song("zcopy")
            self.assertEqual(mido.MidiFile(self.path("zcopy.MID")).tracks[0][0].program, 50)

            # A directory of one file after the long listing: row 25 holds no name of it.
            z.send("l")
            z.wait_for("s099.mid")
            z.type("sub")
            z.send("Enter")
            rows = z.wait_for("one.mid")
            self.assertEqual(rows[24], "")
            self.assertEqual(rows[2], "PATH = " + self.dir + "/sub/*.*")
            z.type("..")
            z.send("Enter")
            rows = z.wait_for("s099.mid")
            self.assertTrue(rows[2].startswith("PATH = " + self.dir + "/*.*"), rows[2])
            z.send("Escape")
            rows = z.wait_for("Main Menu")
            self.assertEqual(rows[24], "")  # the selector took its names with it
            self.assertEqual(z.quit(), 0)

    def test_long_names_and_the_case_of_a_typed_name(self):
        write_song(self.path("hi_division.mid"), 1)
        write_song(self.path("hi_division_2.mid"), 2)
        write_song(self.path("song.mid"), 3)
        write_song(self.path("SONG.mid"), 4)
        with self.zkt("/I0") as z:
            z.wait_for("Main Menu")
            z.send("l")
            rows = z.wait_for("File Name:")
            self.assertEqual(rows[3], "SONG.mid       hi_div~ion.mid hi_div~n_2.mid song.mid")
            # The bar on the second long name, RETURN: the whole name is loaded.
            z.send("Down", "Right", "Right", "Enter")
            rows = z.wait_for("Main Menu")
            self.assertIn("i_division_2.mid", rows[1])  # "File Name:", partly under the menu
            z.save_song("copy2")
            self.assertEqual(mido.MidiFile(self.path("copy2.MID")).tracks[0][0].program, 2)

            # Typed "song": song.mid, not SONG.mid, which comes first in byte order.
            z.send("l")
            z.wait_for("File Name:")
            z.type("song")
            z.send("Enter")
            z.wait_for("Main Menu")
            z.save_song("copy3")
            self.assertEqual(mido.MidiFile(self.path("copy3.MID")).tracks[0][0].program, 3)
            self.assertEqual(z.quit(), 0)


if __name__ == "__main__":
    zkt_tmux.main()

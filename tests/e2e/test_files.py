"""Files without surprises in a real terminal: Save offers the song's own name and asks before it replaces
another file, TRACK SAVE asks before it replaces the song's own file, failures say why, the rescue file
goes beside the song, and the selector finds names in a large folder (type-ahead, the whole name on rows
24-25, long and Japanese names, a long typed path)."""

import os
import signal
import subprocess

import mido

import zkt_tmux


def write_song(path, tracks=3, program=0, fmt=1, notes=8):
    """A song of a title track and tracks-1 piano tracks on channels 1.. (a format-0 file holds them
    all in one track); the first program change tells which file it is."""
    song = mido.MidiFile(type=fmt, ticks_per_beat=96)
    title = mido.MidiTrack([mido.MetaMessage("track_name", name="Song", time=0)])
    parts = []
    for ch in range(tracks - 1):
        part = mido.MidiTrack([mido.Message("program_change", channel=ch, program=program, time=0)])
        for i in range(notes):
            part.append(mido.Message("note_on", channel=ch, note=40 + i % 60, velocity=90, time=0))
            part.append(mido.Message("note_off", channel=ch, note=40 + i % 60, velocity=0, time=96))
        parts.append(part)
    if fmt == 0:
        merged = mido.merge_tracks([title] + parts)
        song.tracks.append(merged)
    else:
        song.tracks.extend([title] + parts)
    song.save(path)


class Files(zkt_tmux.InFolder):
    def setUp(self):
        super().setUp()
        write_song(self.path("song.mid"), tracks=5)

    def changed(self, z):
        """From the main menu: the last track goes (the song has one track fewer), back to the menu."""
        z.open_track_list()
        z.send("Down", "d")
        z.wait_value(lambda: z.row(8).startswith(" --"), True)
        z.send("Escape")
        z.wait_for("Main Menu")

    def ntracks(self, name):
        return len(mido.MidiFile(self.path(name)).tracks)

    def test_save_offers_the_songs_name_and_asks_before_another_file(self):
        write_song(self.path("after.mid"), tracks=2, program=7)
        with self.zkt("/I0", "song.mid") as z:
            self.changed(z)
            for key in ("n", "x", "y"):
                z.send("s")
                rows = z.wait_for("File Name:")
                self.assertTrue(rows[1].startswith("File Name: song"), rows[1])
                z.send("Down", "Enter")  # the bar starts on after.mid
                z.wait_for("after.mid exists. Replace it? (Y/N)")
                z.send(key)
                z.wait_for("Main Menu")
                self.assertEqual(self.ntracks("after.mid"), 4 if key == "y" else 2, key)
            self.assertEqual(self.ntracks("song.mid"), 5)
            # Saved there, the song's own file is after.mid now: S, RETURN saves it again, unasked.
            z.send("s")
            rows = z.wait_for("File Name:")
            self.assertTrue(rows[1].startswith("File Name: after"), rows[1])
            z.send("Enter")
            z.wait_for("Main Menu")
            self.assertNotIn("Replace", z.text())
            self.assertEqual(z.quit(), 0)  # saved: no question

    def test_track_save_onto_the_songs_own_file(self):
        with self.at_track_list() as z:
            for key in ("n", "y"):
                z.send("Down", "s")
                z.wait_for("File Name:")
                z.type("song")
                z.send("Enter")
                z.wait_for("This is the song's own file. Replace it with one track? (Y/N)")
                z.send(key)
                z.wait_for("Tone_name")
                song = mido.MidiFile(self.path("song.mid"))
                self.assertEqual((song.type, len(song.tracks)), (0, 1) if key == "y" else (1, 5), key)
                z.send("Home")
            z.send("Escape")
            z.wait_for("Main Menu")
            z.send("q")  # the song is no longer on file
            z.wait_for("Song not saved. Quit anyway? (Y/N)")
            z.send("y")
            self.assertEqual(z.wait_exit(), 0)

    def test_failures_say_why(self):
        write_song(self.path("big.mid"), tracks=16, notes=400)
        mounts = []
        for name, options in (("full", "size=8k"), ("ro", "ro,size=8k")):
            os.mkdir(self.path(name))
            r = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", self.path(name)],
                               capture_output=True)
            if r.returncode == 0:
                mounts.append(name)
                self.addCleanup(subprocess.run, ["umount", self.path(name)])
        cases = [("nothere/x", "No such file or directory")]
        if "full" in mounts:
            cases.append(("full/x", "No space left on device"))
        if "ro" in mounts:
            cases.append(("ro/x", "Read-only file system"))
        with self.zkt("/I0", "big.mid") as z:
            z.wait_for("Main Menu")
            for typed, why in cases:
                z.send("s")
                z.wait_for("File Name:")
                z.type(typed)
                z.send("Enter")
                z.wait_for("file over fullow: " + why)
                z.send("x")
                z.wait_for("Main Menu")
            z.send("l")
            z.wait_for("File Name:")
            z.type("nothere/x")
            z.send("Enter")
            z.wait_for("file not found: No such file or directory")
            z.send("x")
            z.wait_for("Main Menu")
            self.assertEqual(z.quit(), 0)
        if "full" in mounts:
            self.assertEqual(os.listdir(self.path("full")), [], "no part of a file is left")

    def test_rescue_goes_beside_the_song_after_other_files(self):
        os.mkdir(self.path("lib"))
        write_song(self.path("lib/pat.mid"), tracks=1, fmt=0)
        with self.zkt("/I0", "song.mid") as z:
            self.changed(z)
            z.send("l")  # a Load that fails: the song stays, and so does its file
            z.wait_for("Song not saved. Load anyway? (Y/N)")
            z.send("y")
            z.wait_for("File Name:")
            z.type("lib/nothere")
            z.send("Enter")
            z.wait_for("file not found")
            z.send("x")
            z.open_track_list()
            z.send("l")  # TRACK LOAD from lib/
            z.wait_for("File Name:")
            z.type("lib/pat")
            z.send("Enter")
            z.wait_value(lambda: z.row(8).startswith("  5"), True)  # the song has its fifth track again
            z.send("s")  # TRACK SAVE into lib/
            z.wait_for("File Name:")
            z.type("lib/one")
            z.send("Enter")
            z.wait_for("Tone_name")
            z.signal(signal.SIGHUP)
            self.assertEqual(z.wait_exit(), 128 + signal.SIGHUP)
            self.assertIn("zkt: the changed song was saved to song-SAVE.MID", z.text())
        self.assertEqual(self.ntracks("song-SAVE.MID"), 5)  # 4 left and the one loaded
        self.assertEqual(sorted(os.listdir(self.path("lib"))), ["one.MID", "pat.mid"])

    def test_a_format_0_song_is_told_it_is_saved_as_format_1(self):
        write_song(self.path("zero.mid"), tracks=3, fmt=0)
        with self.zkt("/I0", "zero.mid") as z:
            z.wait_for("Main Menu")
            z.send("s")
            z.wait_for("File Name: zero")
            z.send("Enter")
            z.wait_for("saved as format 1 (split into 3 tracks)")
            z.send("x")
            z.wait_for("Main Menu")
            self.assertEqual(mido.MidiFile(self.path("zero.mid")).type, 1)
            self.assertEqual(z.quit(), 0)


class LargeFolder(zkt_tmux.InFolder):
    """300 names: 75 long ones that differ only near the end, 75 Japanese, 150 short."""

    LONG = "a_really_long_arrangement_name_take_%03d_final.mid"

    def setUp(self):
        super().setUp()
        write_song(self.path("seed.mid"), tracks=2)
        with open(self.path("seed.mid"), "rb") as f:
            seed = f.read()
        os.remove(self.path("seed.mid"))
        names = [self.LONG % k for k in range(75)] + ["曲%03d.mid" % k for k in range(75)]
        names += ["s%03d.mid" % k for k in range(150)]
        for name in names:
            with open(self.path(name), "wb") as f:
                f.write(seed)
        write_song(self.path(self.LONG % 42), tracks=2, program=42)
        write_song(self.path("曲070.mid"), tracks=2, program=70)

    def loaded_program(self, z):
        """Saves the song loaded as check.mid and returns its first program."""
        z.wait_for("Main Menu")
        z.save_song("check")
        return mido.MidiFile(self.path("check.MID")).tracks[1][0].program

    def test_type_ahead_and_the_whole_name(self):
        with self.zkt("/I0", self.dir + "/") as z:
            z.wait_for("File Name:")
            z.send("Down")
            z.type("a_really_long_arrangement_name_take_042")
            rows = z.wait_for(self.LONG % 42 + "  ")
            self.assertRegex(rows[23], r"^a_really_long_arrangement_name_take_042_final\.mid  \d+ bytes  \d{4}-")
            z.send("Enter")
            self.assertEqual(self.loaded_program(z), 42)
            os.remove(self.path("check.MID"))
            z.send("l")
            z.wait_for("File Name:")
            z.send("Down")
            z.type("曲07")
            z.wait_for("曲070.mid  ")
            z.send("Enter")
            self.assertEqual(self.loaded_program(z), 70)
            z.send("l")  # a folder that does not exist says so
            z.wait_for("File Name:")
            z.type("nothere/")
            z.send("Enter")
            z.wait_for("Cannot read this folder: No such file or directory")
            z.send("Escape")
            z.wait_for("Main Menu")
            self.assertEqual(z.quit(), 0)

    def test_a_300_byte_path_is_typed_and_saved(self):
        folder = os.path.join("d" * 100, "日本語のフォルダ" * 4, "e" * 100)
        os.makedirs(self.path(folder))
        typed = os.path.join(folder, "f" * 40)
        self.assertGreater(len(typed.encode()), 300)
        with self.zkt("/I0", "s000.mid") as z:
            z.wait_for("Main Menu")
            z.save_song(typed)
            self.assertEqual(z.quit(), 0)
        self.assertEqual(len(mido.MidiFile(self.path(typed + ".MID")).tracks), 2)


if __name__ == "__main__":
    zkt_tmux.main()

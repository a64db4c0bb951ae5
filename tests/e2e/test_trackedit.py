"""The track editor in a real terminal: open the list, scale a track's velocities, load a track, save the song."""

import os

import mido

import zkt_tmux

VELOCITIES = [100, 64, 127, 1, 3]


def write_song(path):
    """A two-track song: a conductor track with the title, and a piano track of five notes."""
    song = mido.MidiFile(type=1, ticks_per_beat=96)
    conductor = mido.MidiTrack([mido.MetaMessage("track_name", name="Velocity Song", time=0),
                                mido.MetaMessage("set_tempo", tempo=500000, time=0)])
    piano = mido.MidiTrack([mido.MetaMessage("track_name", name="Piano", time=0),
                            mido.Message("program_change", channel=1, program=0, time=0)])
    for i, v in enumerate(VELOCITIES):
        piano.append(mido.Message("note_on", channel=1, note=60 + i, velocity=v, time=0 if i == 0 else 48))
        piano.append(mido.Message("note_off", channel=1, note=60 + i, velocity=64, time=48))
    song.tracks += [conductor, piano]
    song.save(path)


def write_lossy_song(path):
    """What the edit list once lost: zero-length drum hits, a pad of 70,000 ticks, a note without its
    note-off; the drum track ends on a bar line."""
    song = mido.MidiFile(type=1, ticks_per_beat=96)
    drums = mido.MidiTrack([mido.MetaMessage("track_name", name="Drums", time=0)])
    for i in range(8):
        drums.append(mido.Message("note_on", channel=9, note=36 + i % 3, velocity=100, time=0 if i == 0 else 48))
        drums.append(mido.Message("note_off", channel=9, note=36 + i % 3, velocity=0, time=0))
    drums.append(mido.MetaMessage("end_of_track", time=4 * 96 * 2 - 7 * 48))
    pad = mido.MidiTrack([mido.Message("note_on", channel=1, note=60, velocity=80, time=0),
                          mido.Message("note_off", channel=1, note=60, velocity=64, time=70000),
                          mido.Message("note_on", channel=1, note=64, velocity=80, time=0),
                          mido.MetaMessage("end_of_track", time=2000)])
    song.tracks += [drums, pad]
    song.save(path)


def played(track):
    """(start, channel, key, velocity, length) of every note, a note without note-off lasting to the end,
    and the end of track's time."""
    out, sounding, t = [], {}, 0
    for msg in track:
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            sounding[(msg.channel, msg.note)] = (t, msg.velocity)
        elif msg.type in ("note_on", "note_off") and (msg.channel, msg.note) in sounding:
            start, vel = sounding.pop((msg.channel, msg.note))
            out.append((start, msg.channel, msg.note, vel, t - start))
    out += [(start, ch, key, vel, t - start) for (ch, key), (start, vel) in sounding.items()]
    return sorted(out), t


def look(z):
    """E on the track under the bar, then ESC once the event list has settled."""
    z.send("e")
    z.wait_for("Division:")
    z.settle()
    z.send("Escape")


def to_channel_5(z):
    """M on the track under the bar: channel 5."""
    z.send("m")
    z.wait_for("MCH:")
    z.type("05")
    z.wait_for("MCH: 5")
    z.send("Enter")
    z.wait_gone("MCH:")


class TrackEditor(zkt_tmux.InFolder):
    def setUp(self):
        super().setUp()
        write_song(self.path("song.mid"))

    def test_modify_velocity_by_half_and_save(self):
        with self.at_track_list() as z:
            rows = z.wait_for("Tone_name")
            self.assertIn("Title:Velocity Song", rows[1])
            self.assertIn(" 2  2   0 GrandPno(Piano1)", rows[4])
            self.assertIn("Piano", rows[4][30:])
            self.assertIn("--", rows[6])
            self.assertIn("V:MODIFY VEL", "\n".join(rows))

            z.send("Down")
            z.wait_for("Track No: 2")
            z.send("v")
            z.wait_for("VEL(%):100")
            z.type("50")
            z.wait_for("VEL(%): 50")
            z.send("Enter")
            z.wait_gone("VEL(%)")
            z.wait_for("Tone_name")
            z.send("Escape")
            z.wait_for("Main Menu")

            z.save_song("half")
            z.settle()
            self.assertEqual(z.quit(), 0)
            self.assertTrue(z.terminal_restored(), z.text())

        saved = mido.MidiFile(self.path("half.MID"))
        original = mido.MidiFile(self.path("song.mid"))
        self.assertEqual(len(saved.tracks), 2)
        halved = [max(1, v * 50 // 100) for v in VELOCITIES]
        self.assertEqual([n[2] for n in zkt_tmux.notes(saved.tracks[1])], halved)
        # Only the velocities changed: every note keeps its time and key.
        self.assertEqual([n[:2] for n in zkt_tmux.notes(saved.tracks[1])],
                         [n[:2] for n in zkt_tmux.notes(original.tracks[1])])
        self.assertEqual(list(saved.tracks[0]), list(original.tracks[0]))

    def on_each_track(self, song, tracks, step, saved):
        """Loads song, runs step(z) on each of the tracks in the track list, saves the song as saved."""
        with self.at_track_list(song) as z:
            for track in tracks:
                z.wait_for("Track No: %d" % track)
                step(z)
                z.wait_for("Tone_name")
                z.send("Down")
            z.send("Escape")
            z.wait_for("Main Menu")
            z.save_song(saved)
            self.assertEqual(z.quit(), 0)

    def test_looking_at_tracks_keeps_the_file(self):
        """E then ESC on every track, then Save: the saved file is the loaded one, byte for byte, even with
        zero-length drum hits, a note without its note-off and a track that ends on a bar line."""
        path = self.path("looks.mid")
        write_lossy_song(path)

        self.on_each_track("looks.mid", (1, 2), look, "looked")
        with open(path, "rb") as f, open(self.path("looked.MID"), "rb") as g:
            self.assertEqual(g.read(), f.read())

    def test_modify_channel_keeps_every_note(self):
        """M on the drum and the pad track: every note comes back on the new channel with its start, key,
        velocity and length, and each track ends where it did."""
        write_lossy_song(self.path("looks.mid"))

        self.on_each_track("looks.mid", (1, 2), to_channel_5, "moved")
        original = mido.MidiFile(self.path("looks.mid"))
        saved = mido.MidiFile(self.path("moved.MID"))
        for before, after in zip(original.tracks, saved.tracks):
            notes, end = played(before)
            self.assertEqual(played(after), ([(s, 4, k, v, n) for s, _, k, v, n in notes], end))

    def test_seventy_kilobyte_sysex_is_edited_and_plays_whole(self):
        """E and M on a track holding a SysEx of 70,000 bytes keep every byte of it: the saved file is the
        loaded one but for the channel M gave; played, the message goes out whole."""
        data = [i % 0x80 for i in range(69999)]  # with its F7h, 70,000 bytes in the file
        song = mido.MidiFile(type=1, ticks_per_beat=96)
        song.tracks.append(mido.MidiTrack([mido.Message("sysex", data=data, time=0),
                                           mido.Message("note_on", channel=0, note=60, velocity=90, time=0),
                                           mido.Message("note_off", channel=0, note=60, velocity=0, time=96)]))
        path = self.path("long.mid")
        song.save(path)

        self.on_each_track("long.mid", (1,), look, "looked")
        with open(path, "rb") as f, open(self.path("looked.MID"), "rb") as g:
            self.assertEqual(g.read(), f.read())
        self.on_each_track("long.mid", (1,), to_channel_5, "moved")
        moved = mido.MidiFile(self.path("moved.MID")).tracks[0]
        self.assertEqual(list(moved[0].data), data)
        self.assertEqual([m.channel for m in moved if m.type.startswith("note")], [4, 4])

        with self.zkt("/I1", "/Owire.txt", "long.mid") as z:
            z.wait_for("Main Menu")
            z.send("p")
            z.wait_for(" PLAY ")
            z.wait_for("Main Menu", timeout=30)
            self.assertEqual(z.quit(), 0)
        with open(self.path("wire.txt")) as f:
            wire = [int(line.split()[1], 16) for line in f if line.strip()]
        start = wire.index(0xF0)
        self.assertEqual(wire[start:start + 70001], [0xF0] + data + [0xF7])
        self.assertEqual(wire[start + 70001:start + 70004], [0x90, 60, 90])

    def test_seventy_thousand_bends_scroll_cut_paste_and_save(self):
        """A track of 70,000 pitch bends opens whole; 40 Ups sent at once from the end move 40 events and
        no further; ten bends cut from the start and pasted before the end of track are saved in their
        new place, read back by mido."""
        pitches = [(i * 64) % 16384 - 8192 for i in range(70000)]
        song = mido.MidiFile(type=1, ticks_per_beat=480)
        song.tracks.append(mido.MidiTrack(
            [mido.MetaMessage("track_name", name="Bends", time=0), mido.Message("note_on", note=60, time=0)]
            + [mido.Message("pitchwheel", pitch=p, time=1) for p in pitches]
            + [mido.Message("note_off", note=60, time=0)]))
        song.save(self.path("bends.mid"))
        with self.zkt("/I0", "bends.mid") as z:
            rows = z.open_event_list(1)
            self.assertIn("Free:99999:", rows[1])
            z.send("End")
            z.wait_for("Step: 70000")
            z.send(*["Up"] * 40)
            z.wait_for("Step: 69961", timeout=15)
            self.assertIn("Step: 69961", z.settle(quiet=0.5)[1])
            z.send("Home", "Down", "Down")
            z.wait_for("Step:     1")
            z.send("F10", *["Down"] * 9)
            z.wait_for("Step:    10")
            z.send("F8")
            z.wait_gone("MARK SET")
            z.send("End", "F9")
            z.settle()
            z.close_event_list()
            z.save_song("moved")
            self.assertEqual(z.quit(), 0)
        moved = mido.MidiFile(self.path("moved.MID")).tracks[0]
        self.assertEqual([m.pitch for m in moved if m.type == "pitchwheel"], pitches[10:] + pitches[:10])

    def test_copy_window_follows_the_cursor(self):
        with self.at_track_list() as z:
            z.send("Down", "c", "Up")
            rows = z.wait_for("DESTINED TRACK")
            self.assertIn("TRACK COPY", rows[14])
            self.assertIn("SOURCE TRACK", rows[15])
            self.assertEqual(rows[16][69:71], " 2")
            self.assertEqual(rows[18][69:71], " 1")
            # RETURN copies the piano track over track 1; the window is gone.
            z.send("Enter")
            z.wait_gone("DESTINED TRACK")
            z.wait_for(" 1  2   0 GrandPno(Piano1)")
            z.send("Escape")
            z.wait_for("Main Menu")
            z.send("q")
            z.wait_for("Song not saved. Quit anyway? (Y/N)")
            z.send("y")
            self.assertEqual(z.wait_exit(), 0)

    def test_track_load_of_another_division_is_rescaled(self):
        pattern = mido.MidiFile(type=0, ticks_per_beat=480)
        times = [0, 1, 3, 240, 479, 481, 1200]
        track = mido.MidiTrack([mido.MetaMessage("track_name", name="Pattern", time=0)])
        last = 0
        for i, t in enumerate(times):
            track.append(mido.Message("note_on", channel=2, note=40 + i, velocity=90, time=t - last))
            last = t
        track.append(mido.MetaMessage("end_of_track", time=1920 - last))
        pattern.tracks.append(track)
        pattern.save(self.path("pattern.mid"))

        with self.at_track_list() as z:
            z.send("Down")
            z.wait_for("Track No: 2")
            z.send("l")
            z.wait_for("File Name:")
            z.type("pattern")
            z.send("Enter")
            rows = z.wait_for("division 480 rescaled to 96")
            self.assertEqual(rows[1].rstrip(), "division 480 rescaled to 96")
            z.send("Space")
            rows = z.wait_for(" 3  2   0 GrandPno(Piano1)")
            self.assertIn(" 2  3", rows[4])
            self.assertIn("Pattern", rows[4][30:])
            z.send("Escape")
            z.wait_for("Main Menu")
            z.save_song("loaded")
            z.settle()
            self.assertEqual(z.quit(), 0)

        saved = mido.MidiFile(self.path("loaded.MID"))
        original = mido.MidiFile(self.path("song.mid"))
        self.assertEqual(saved.ticks_per_beat, 96)
        self.assertEqual([list(t) for t in (saved.tracks[0], saved.tracks[2])], [list(t) for t in original.tracks])
        # Every note at its time rounded to the nearest tick of division 96; the end of track too.
        self.assertEqual(zkt_tmux.notes(saved.tracks[1]),
                         [((t * 96 + 240) // 480, 40 + i, 90) for i, t in enumerate(times)])
        self.assertEqual(sum(m.time for m in saved.tracks[1]), 384)



def write_many(path, count):
    """A format-1 song of count tracks written by mido: each named by its number, with a note."""
    song = mido.MidiFile(type=1, ticks_per_beat=96)
    for t in range(1, count + 1):
        song.tracks.append(mido.MidiTrack([
            mido.MetaMessage("track_name", name="Part %d" % t, time=0),
            mido.Message("note_on", channel=t % 16, note=60, velocity=100, time=0),
            mido.Message("note_off", channel=t % 16, note=60, velocity=64, time=96)]))
    song.save(path)


class ManyTracks(zkt_tmux.InFolder):
    def test_the_list_scrolls_and_numbers_of_three_digits_show_whole(self):
        with self.at_track_list("many.mid", lambda path: write_many(path, 120)) as z:
            rows = z.wait_for("Tone_name")
            self.assertIn("No  CH PRG", rows[2])
            self.assertIn("   1-20 of 120 v", rows[23])
            z.move(*["Down"] * 20)  # past the window's last row: it scrolls one
            rows = z.wait_for("Track:   21")
            self.assertEqual(rows[3][1:4], "  2")
            self.assertEqual(rows[22][1:4], " 21")
            self.assertIn("Part 21", rows[22])
            z.send("PageDown")
            rows = z.wait_for("Track:   41")
            self.assertIn("^ 22-41 of 120 v", rows[23])
            z.send("End")
            rows = z.wait_for("Track:  120")
            self.assertEqual(rows[22][1:4], "120")
            self.assertIn("Part 120", rows[22])
            self.assertIn("^ 101-120 of 120", rows[23])
            z.send("Down")  # wraps to the first track and its window
            rows = z.wait_for("Track:    1")
            self.assertEqual(rows[3][1:4], "  1")
            # MODIFY VEL on track 110: its number whole in the window, the change saved with every track.
            z.send("End", *["Up"] * 10)
            z.wait_for("Track:  110")
            z.send("v")
            rows = z.wait_for("VEL(%):")
            self.assertIn("TRACK:  110", rows[15])
            z.send("PageDown", "Enter")
            z.wait_gone("VEL(%):")
            z.send("Escape")
            z.wait_for("Main Menu")
            z.save_song("out")
            self.assertEqual(z.quit(), 0)
        saved = mido.MidiFile(self.saved("out.mid"))
        self.assertEqual(len(saved.tracks), 120)
        velocities = [next(m.velocity for m in t if m.type == "note_on") for t in saved.tracks]
        self.assertEqual(velocities, [100] * 109 + [99] + [100] * 10)


if __name__ == "__main__":
    zkt_tmux.main()

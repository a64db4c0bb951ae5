"""Work on a marked range in a real terminal: transpose, quantize and loop four measures, undo and redo
each step, the saved song read back with mido; a range copied in one song pasted in a song of another
division."""

import mido

import zkt_tmux

# Off the 16th grid of division 96 (24 ticks) by these ticks, one note a beat for four measures.
OFFSETS = [5, -3, 10, 0, 7, -7, 2, 13, -12, 4, 0, 9, -5, 11, 3, -1]


def write_song(path, division=96, offsets=OFFSETS, base=60):
    song = mido.MidiFile(type=1, ticks_per_beat=division)
    song.tracks.append(mido.MidiTrack([mido.MetaMessage("track_name", name="Range", time=0),
                                       mido.MetaMessage("set_tempo", tempo=500000, time=0)]))
    track = mido.MidiTrack([mido.MetaMessage("track_name", name="Piano", time=0),
                            mido.Message("program_change", channel=0, program=0, time=0)])
    now = 0
    for i, off in enumerate(offsets):
        start = 24 + i * division + off * division // 96
        track.append(mido.Message("note_on", note=base + i % 12, velocity=80, time=start - now))
        track.append(mido.Message("note_off", note=base + i % 12, velocity=0, time=division // 2))
        now = start + division // 2
    song.tracks.append(track)
    song.save(path)


def toward_half(t, grid=24):
    """t moved halfway to its nearest grid line (halfway between two, the later), the half tick toward
    the line."""
    line = (t + grid // 2) // grid * grid
    d = line - t
    move = (abs(d) * 50 + 50) // 100
    return t + move if d > 0 else t - move


class Range(zkt_tmux.InFolder):
    def test_transpose_and_quantize_four_measures_with_undo(self):
        write_song(self.path("song.mid"))
        with self.zkt("/I0", "song.mid") as z:
            z.open_event_list(2)
            z.move("Down", "Down")  # the first note
            z.send("C-b")
            z.wait_for("MARK SET")
            z.move(*["Down"] * 15)  # the sixteenth
            z.send("t")
            z.wait_for("TRANSPOSE")
            z.type("7")
            z.send("Enter", "Enter")
            rows = z.wait_gone("TRANSPOSE")
            self.assertIn("G 4   67", rows[5])  # C 4 a fifth up, the cursor on it
            z.send("q")
            z.wait_for("1/16 triplet")
            z.send("Enter")
            z.wait_for("QUANTIZE")
            z.send("Enter")
            z.type("200")  # out of range: refused with a message
            z.send("Enter")
            z.wait_for("Strength % 1-100")
            z.send("Space")
            z.wait_gone("Strength % 1-100")
            z.type("50")
            z.send("Enter", "Enter")
            z.wait_gone("QUANTIZE")
            rows = z.wait_for("   26 G 4")  # 29 halfway to 24 (2.5 rounds toward the line)
            z.send("l")
            z.wait_for("1 THIS 2 ALL TRACKS")
            z.send("Enter")
            z.wait_for("Now looping this track! pass     1")
            z.send("Escape")
            z.wait_gone("Now looping")
            z.wait_for("   26 G 4")  # the list as it was
            z.send("C-z")
            rows = z.wait_for("   29 G 4")
            z.send("C-z")
            rows = z.wait_for("   29 C 4   60")
            z.send("C-r")
            z.wait_for("   29 G 4   67")
            z.send("C-r")
            z.wait_for("   26 G 4   67")
            z.close_event_list()
            z.save_song("done")
            self.assertEqual(z.quit(), 0)
            self.assertTrue(z.terminal_restored(), z.text())

        got = zkt_tmux.notes(mido.MidiFile(self.saved("done.MID")).tracks[1])
        want = [(toward_half(24 + i * 96 + off), 67 + i % 12, 80) for i, off in enumerate(OFFSETS)]
        self.assertEqual(got, sorted(want))

    def test_a_range_copied_at_division_96_pastes_in_time_at_480(self):
        write_song(self.path("a.mid"), 96, [0, 0, 0, 0], 60)
        write_song(self.path("b.mid"), 480, [0], 40)
        with self.zkt("/I0", "a.mid") as z:
            z.open_event_list(2)
            z.move("Down", "Down", "Down")  # the second note, 96 ticks after the first
            z.send("C-b")
            z.wait_for("MARK SET")
            z.move("Down", "Down")  # three notes
            z.send("C-k")
            z.wait_gone("MARK SET")
            z.close_event_list()
            z.send("l")
            z.wait_for("File Name:")
            z.type("b")
            z.send("Enter")
            z.wait_for("Main Menu")
            z.open_track_list()
            z.wait_for("Track No: 2")  # the bar stays on the track it was on
            z.send("Enter")
            z.wait_for("Division:480")
            z.move("Down", "Down", "Down")  # the end of track, after b's one note
            z.send("C-c")
            z.wait_for("D 4   62")
            z.close_event_list()
            z.save_song("pasted")
            self.assertEqual(z.quit(), 0)

        got = zkt_tmux.notes(mido.MidiFile(self.saved("pasted.MID")).tracks[1], offs=True)
        # b's note, then the three copied ones 480 ticks apart (96 at division 96), each 240 long.
        ons = [(t, key) for t, key, vel in got if vel]
        offs = {key: t for t, key, vel in got if not vel}
        self.assertEqual(ons, [(24, 40), (504, 61), (984, 62), (1464, 63)])
        self.assertEqual([offs[key] - t for t, key in ons], [240] * 4)

if __name__ == "__main__":
    zkt_tmux.main()

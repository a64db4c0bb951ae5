"""Undo and redo in a real terminal: a deleted track comes back with f-2 and the song saves as it was
loaded, byte for byte; in the event editor a cut is undone and redone."""

import mido

import zkt_tmux


def write_song(path):
    """Three tracks: a conductor with the title, a piano and a bass part."""
    song = mido.MidiFile(type=1, ticks_per_beat=96)
    song.tracks.append(mido.MidiTrack([mido.MetaMessage("track_name", name="Undo Song", time=0),
                                       mido.MetaMessage("set_tempo", tempo=500000, time=0)]))
    for channel, name, program, base in ((0, "Piano", 0, 60), (1, "Bass", 33, 36)):
        track = mido.MidiTrack([mido.MetaMessage("track_name", name=name, time=0),
                                mido.Message("program_change", channel=channel, program=program, time=0)])
        for i in range(4):
            track.append(mido.Message("note_on", channel=channel, note=base + i, velocity=90, time=0 if i == 0 else 48))
            track.append(mido.Message("note_off", channel=channel, note=base + i, velocity=64, time=48))
        song.tracks.append(track)
    song.save(path)


class Undo(zkt_tmux.InFolder):
    def setUp(self):
        super().setUp()
        self.song = self.path("song.mid")
        write_song(self.song)

    def test_deleted_track_comes_back_and_saves_byte_for_byte(self):
        with self.at_track_list() as z:
            z.send("Down")
            z.wait_for("Track No: 2")
            z.send("d")
            rows = z.wait_for(" 2  2  33")  # the bass moved up to track 2
            self.assertIn("--", rows[5])
            z.send("F2")
            rows = z.wait_for(" 3  2  33")
            self.assertIn("Piano", rows[4])
            self.assertIn("Track No: 2", rows[1])  # the bar on the track that came back
            z.send("F3")  # redo deletes it again, Ctrl+Z undoes that
            z.wait_for(" 2  2  33")
            z.send("C-z")
            z.wait_for(" 3  2  33")
            z.send("Escape")
            z.wait_for("Main Menu")
            z.save_song("back")
            self.assertEqual(z.quit(), 0)  # saved: no question
            self.assertTrue(z.terminal_restored(), z.text())

        with open(self.song, "rb") as f:
            original = f.read()
        with open(self.path("back.MID"), "rb") as f:
            self.assertEqual(f.read(), original)

    def test_event_editor_cut_undone_and_redone(self):
        with self.zkt("/I0", "song.mid") as z:
            rows = z.open_event_list(2)
            self.assertEqual(rows[24][11:24], " undo   redo ")
            self.assertIn("@SEQ_NAME", rows[3])
            z.send("C-y")  # the track name goes into the cut buffer
            z.wait_gone("@SEQ_NAME")
            z.send("F2")
            rows = z.wait_for("@SEQ_NAME")
            self.assertIn("Piano", rows[3])
            z.send("C-r")
            z.wait_gone("@SEQ_NAME")
            z.send("C-z")
            z.wait_for("@SEQ_NAME")
            z.settle()
            z.close_event_list()
            z.save_song("edited")
            self.assertEqual(z.quit(), 0)

        saved = mido.MidiFile(self.path("edited.MID"))
        original = mido.MidiFile(self.song)
        self.assertEqual([m for m in saved.tracks[1] if m.type != "end_of_track"][:2],
                         [m for m in original.tracks[1] if m.type != "end_of_track"][:2])
        self.assertEqual(saved.tracks[1].name, "Piano")


if __name__ == "__main__":
    zkt_tmux.main()

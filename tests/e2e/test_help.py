"""The help screen in a real terminal: ? over the main menu, the track list, the event editor, the
SysEx editor, the file selector's list and the play screen shows that screen's keys, and any key puts
the screen back cell for cell (characters and attributes), the cursor where it was."""

import mido

import zkt_tmux


def write_song(path):
    """A SysEx event to open in the SysEx editor, and nothing sounding for the first measures, so the
    play screen holds still under the help."""
    song = mido.MidiFile(type=1, ticks_per_beat=96)
    song.tracks.append(mido.MidiTrack([mido.MetaMessage("track_name", name="Help", time=0),
                                       mido.MetaMessage("set_tempo", tempo=2000000, time=0)]))
    song.tracks.append(mido.MidiTrack([mido.MetaMessage("track_name", name="Piano", time=0),
                                       mido.Message("sysex", data=[0x41, 0x10, 0x42, 0x12], time=0),
                                       mido.Message("note_on", note=60, velocity=80, time=96 * 40),
                                       mido.Message("note_off", note=60, velocity=0, time=96)]))
    song.save(path)


class Help(zkt_tmux.InFolder):
    def cells(self, z, skip=()):
        return [z.cells(y) for y in range(1, 26) if y not in skip], z.cursor()

    def help_comes_and_goes(self, z, title, skip=(), page_two=None):
        """? shows title over the screen; with page_two SPACE shows that line on the second page; a key
        closes and the screen is as before, except the rows in skip (a play runs on under the help)."""
        z.settle()
        before = self.cells(z, skip)
        z.send("?")
        z.wait_for(title)
        if page_two:
            z.send("Space")
            z.wait_for(page_two)
        z.send("x")
        z.wait_gone(title)
        z.settle()
        after = self.cells(z, skip)
        self.assertEqual(after[0], before[0], title)
        # The cursor: shown or hidden as before, and where it was when it shows (a hidden one may be
        # parked anywhere by the terminal).
        self.assertEqual(after[1][2], before[1][2], title)
        if before[1][2] and not skip:
            self.assertEqual(after[1], before[1], title)

    def test_help_over_every_screen(self):
        write_song(self.path("song.mid"))
        with self.zkt("/I0", "song.mid") as z:
            z.wait_for("Main Menu")
            self.help_comes_and_goes(z, "HELP: MAIN MENU")
            z.open_track_list()
            self.help_comes_and_goes(z, "HELP: TRACK LIST")
            z.send("Down")
            z.wait_for("Track No: 2")
            z.send("Enter")
            z.wait_for("Division:")
            self.help_comes_and_goes(z, "HELP: EVENT EDITOR", page_two="play this track from this measure")
            z.move("Down")  # the SysEx event
            z.send("F4")
            z.wait_for("SYSTEM-EXCLUSIVE")
            self.help_comes_and_goes(z, "HELP: SYSEX EDITOR")
            z.send("Escape")
            z.wait_gone("SYSTEM-EXCLUSIVE")
            z.close_event_list()
            z.send("l")
            z.wait_for("File Name:")
            z.send("Down")  # into the list
            z.wait_value(lambda: z.cursor(), z.cursor())  # the bar is on the first name
            self.help_comes_and_goes(z, "HELP: FILE SELECTOR")
            z.send("Escape")
            z.wait_for("Main Menu")
            z.send("p")
            z.wait_for("Division:")
            self.help_comes_and_goes(z, "HELP: PLAY SCREEN", skip=(2,))  # row 2: the position plays on
            z.send("Escape")
            z.wait_for("Main Menu")
            self.assertEqual(z.quit(), 0)
            self.assertTrue(z.terminal_restored(), z.text())


if __name__ == "__main__":
    zkt_tmux.main()

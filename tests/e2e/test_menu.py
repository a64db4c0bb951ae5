"""The main menu in a real terminal: it shows, moves, and Q ends the program with the terminal restored."""

import os
import signal
import tempfile
import unittest

import mido

import zkt_tmux
from zkt_tmux import Zkt

ITEMS = ["P Play", "E Edit", "L Load", "S Save", "Q Quit"]


def shown_cursor(z):
    """Where the cursor shows, or None while it is hidden (then where it stands means nothing)."""
    x, y, shown = z.cursor()
    return (x, y) if shown else None


class MainMenu(unittest.TestCase):
    def test_shows_moves_and_quits(self):
        with Zkt(zkt_tmux.binary(), ["/I0"]) as z:
            rows = z.wait_for("Main Menu")
            self.assertIn("zkt V2.60", rows[0])
            self.assertIn("MENU", rows[0])
            for i, item in enumerate(ITEMS):
                self.assertIn(item, rows[2 + i], "item %d" % (i + 1))
            self.assertIn("reverse", z.attrs_at(2, 3))  # the bar on item 1
            self.assertNotIn("reverse", z.attrs_at(2, 4))
            z.send("Down")
            z.wait_value(lambda: ["reverse" in z.attrs_at(2, y) for y in (3, 4)], [False, True])  # to item 2
            self.assertEqual(z.quit(), 0)
            self.assertEqual(z.terminal_problem(), "", z.text())

    def test_other_terminal_types(self):
        for term in ("tmux-256color", "xterm-256color"):
            with self.subTest(term=term), Zkt(zkt_tmux.binary(), ["/I0"], term=term) as z:
                z.wait_for("Q Quit")
                self.assertEqual(z.quit(), 0)
                self.assertEqual(z.terminal_problem(), "", z.text())

    def test_text_cursor_shows_only_where_typing_goes(self):
        for term in ("screen-256color", "tmux-256color", "xterm-256color"):
            with self.subTest(term=term), Zkt(zkt_tmux.binary(), ["/I0"], term=term) as z:
                z.wait_for("Main Menu")
                z.wait_value(lambda: z.cursor()[2], False)  # no cursor in the menu
                z.send("l")
                z.wait_for("File Name:")
                z.wait_value(z.cursor, (12, 2, True))  # in the file name field
                z.send("Escape")
                z.wait_for("Main Menu")
                z.wait_value(lambda: z.cursor()[2], False)  # hidden again
                self.assertEqual(z.quit(), 0)

    def test_ending_signals_restore_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(sig=sig.name), Zkt(zkt_tmux.binary(), ["/I0"]) as z:
                z.wait_for("Main Menu")
                z.signal(sig)
                self.assertEqual(z.wait_exit(), 128 + sig)
                self.assertEqual(z.terminal_problem(), "", z.text())

    def test_too_small_terminal_waits_for_a_resize(self):
        with Zkt(zkt_tmux.binary(), ["/I0"], width=60, height=20) as z:
            z.wait_for("at least 80 x 25")
            z.send("q")  # dropped: nothing of the program can be seen
            z.tmux("resize-window", "-t", "zkt", "-x", "80", "-y", "25")
            z.wait_for("Main Menu")
            self.assertEqual(z.quit(), 0)
            self.assertEqual(z.terminal_problem(), "", z.text())

    def test_paints_of_the_changed_cells_leave_what_a_full_paint_draws(self):
        """The paints after the first write only the cells that changed: after moves of the bar, a window
        opened and closed and a double-byte name, the terminal shows what curses draws of the whole
        screen after a resize, and the paints after that go on from it; in the event editor the cursor
        stands where a full paint puts it. Under screen's terminal type and xterm's, whose full paints
        curses makes with other sequences (erasing and repeating characters)."""
        def write(path):
            mid = mido.MidiFile(type=1, ticks_per_beat=96)
            mid.tracks.append(mido.MidiTrack([mido.MetaMessage("end_of_track", time=0)]))
            for name in ("はな Piano", "Bass"):
                mid.tracks.append(mido.MidiTrack([
                    mido.MetaMessage("track_name", name=name.encode("cp932").decode("latin1"), time=0),
                    mido.Message("note_on", note=60, velocity=100, time=0),
                    mido.Message("note_off", note=60, velocity=0, time=96),
                    mido.MetaMessage("end_of_track", time=0),
                ]))
            mid.save(path)

        def shown_now(z):
            z.settle()
            return z.picture(), shown_cursor(z)

        def after_full_paint(z):
            # Too small, then the size again: the notice covers everything, and the screen comes back
            # through curses from a cleared terminal. Until then tmux shows what it kept of the cells
            # outside the small size.
            z.tmux("resize-window", "-t", "zkt", "-x", "60", "-y", "20")
            z.wait_for("at least 80 x 25")
            z.tmux("resize-window", "-t", "zkt", "-x", "80", "-y", "25")
            z.wait_gone("at least 80 x 25")
            return shown_now(z)

        with tempfile.TemporaryDirectory(prefix="zkt-e2e-") as folder:
            write(os.path.join(folder, "song.mid"))
            for term in ("screen-256color", "xterm-256color"):
                with self.subTest(term=term), Zkt(zkt_tmux.binary(), ["/I0", "song.mid"], cwd=folder,
                                                  term=term) as z:
                    z.open_track_list()
                    z.wait_for("はな Piano")
                    z.send("Down", "Down", "Up", "c")
                    z.wait_for("DESTINED TRACK")
                    z.send("Escape")
                    z.wait_gone("DESTINED TRACK")
                    shown = shown_now(z)
                    self.assertEqual(after_full_paint(z), shown)
                    z.send("Down")
                    z.settle()
                    z.send("Up")
                    self.assertEqual(shown_now(z), shown)
                    z.send("Enter")
                    z.wait_for("Division:")
                    z.send("Down", "Down", "Right", "Right")
                    shown = shown_now(z)
                    self.assertIsNotNone(shown[1])
                    self.assertEqual(after_full_paint(z), shown)

    def test_terminal_that_cannot_place_the_cursor_is_refused(self):
        with Zkt(zkt_tmux.binary(), ["/I0"], term="dumb") as z:
            self.assertEqual(z.wait_exit(), 1)
            z.wait_for('cannot use the terminal type "dumb"')


if __name__ == "__main__":
    zkt_tmux.main()

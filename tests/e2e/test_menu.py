"""The main menu in a real terminal: it shows, moves, and Q ends the program with the terminal restored."""

import signal
import unittest

import zkt_tmux
from zkt_tmux import Zkt

ITEMS = ["P Play", "E Edit", "L Load", "S Save", "Q Quit"]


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

    def test_terminal_that_cannot_place_the_cursor_is_refused(self):
        with Zkt(zkt_tmux.binary(), ["/I0"], term="dumb") as z:
            self.assertEqual(z.wait_exit(), 1)
            z.wait_for('cannot use the terminal type "dumb"')


if __name__ == "__main__":
    zkt_tmux.main()

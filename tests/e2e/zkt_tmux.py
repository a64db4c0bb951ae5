"""Drives the real zkt binary in tmux at 80 x 25: start it, wait for text, send keys, read the pane.

Every session gets its own tmux server (its own socket, no user configuration), so tests can run side by
side and nothing of the user's tmux set-up leaks in. The program runs under a small shell wrapper that
records the tty settings before and after it and prints its exit status, so a test can check that the
terminal came back as it was.

    with Zkt(zkt_path, ["/I0"]) as z:
        z.wait_for("Main Menu")
        z.send("q")
        assert z.wait_exit() == 0
        assert z.terminal_restored()
"""

import contextlib
import os
import shlex
import subprocess
import sys
import tempfile
import time
import unicodedata
import uuid
import unittest

EXIT_MARK = "__zkt_exit="


class ZktTimeout(AssertionError):
    pass


def session_alive(sid):
    """True while a process of session sid (the pane's: its first process leads it) runs."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == sid and fields[0] != "Z":
            return True
    return False


def wait_session_gone(sid, timeout=10.0):
    deadline = time.monotonic() + timeout
    while sid and session_alive(sid) and time.monotonic() < deadline:
        time.sleep(0.02)


class Zkt:
    def __init__(self, zkt, args=(), cwd=None, term="screen-256color", width=80, height=25, env=None,
                 interactive_shell=False, patience=5.0):
        self.zkt = os.path.abspath(zkt)
        self.args = list(args)
        self.cwd = cwd or os.getcwd()
        self.term = term
        self.width = width
        self.height = height
        self.env = dict(env or {})
        # The pane runs an interactive bash and the program is typed at its prompt, as people start it:
        # bash then passes a hang-up on to the program as its job.
        self.interactive_shell = interactive_shell
        # How long a wait without its own timeout waits: longer where the program runs slowly (a guest).
        self.patience = patience
        self.tmp = tempfile.TemporaryDirectory(prefix="zkt-e2e-")
        # Never reused: a server that was just killed may still hold its socket name for a moment.
        self.socket = "zkt-e2e-%d-%s" % (os.getpid(), uuid.uuid4().hex[:12])
        self.started = False
        self.session = 0

    # --- tmux -------------------------------------------------------------------------------------------
    def tmux(self, *args, check=True):
        env = dict(os.environ)
        env["LANG"] = env["LC_ALL"] = "C.UTF-8"
        r = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], env=env,
                           capture_output=True, text=True, encoding="utf-8", errors="replace")
        if check and r.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def start(self):
        before = os.path.join(self.tmp.name, "tty.before")
        after = os.path.join(self.tmp.name, "tty.after")
        cmd = " ".join(shlex.quote(a) for a in [self.zkt, *self.args])
        exports = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in self.env.items())
        # tmux sets TERM in the pane from its default-terminal option: the wrapper sets ours.
        script = ("TERM=%s; export TERM; cd %s; stty -g > %s; %s %s; echo %s$?; stty -g > %s; exec sleep 3600"
                  % (shlex.quote(self.term), shlex.quote(self.cwd), shlex.quote(before),
                     ("env " + exports) if exports else "", cmd, EXIT_MARK, shlex.quote(after)))
        if self.interactive_shell:
            self.tmux("new-session", "-d", "-s", "zkt", "-x", str(self.width), "-y", str(self.height),
                      "env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i")
            self.tmux("send-keys", "-t", "zkt", "-l", script.replace("; exec sleep 3600", ""))
            self.tmux("send-keys", "-t", "zkt", "Enter")
        else:
            self.tmux("new-session", "-d", "-s", "zkt", "-x", str(self.width), "-y", str(self.height),
                      "sh", "-c", script)
        self.session = int(self.tmux("display-message", "-p", "-t", "zkt", "#{pane_pid}").strip() or 0)
        self.tmux("set-option", "-g", "status", "off")
        self.tmux("resize-window", "-t", "zkt", "-x", str(self.width), "-y", str(self.height))
        self.started = True
        return self

    def close(self):
        if self.started:
            self.tmux("kill-server", check=False)
            self.started = False
            # The hang-up lets the program write its rescue file and the wrapper its tty settings: the
            # folder goes once they are done.
            wait_session_gone(self.session)
        self.tmp.cleanup()

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.started = True  # a half-made server is killed too
            self.close()
            raise

    def __exit__(self, *exc):
        self.close()
        return False

    # --- reading the pane --------------------------------------------------------------------------------
    def screen(self, escapes=False):
        """The pane as a list of rows (row 1 first), trailing blanks removed; with escapes, the rows keep
        the terminal's attribute sequences (reverse is ESC [ 7 m)."""
        out = self.tmux("capture-pane", "-p", *(["-e"] if escapes else []), "-t", "zkt")
        rows = out.split("\n")[: self.height]
        return rows + [""] * (self.height - len(rows))

    def text(self):
        return "\n".join(self.screen())

    def row(self, y):
        """Row y (1-based) of the pane."""
        return self.screen()[y - 1]

    def cells(self, y):
        """Row y (1-based) as a list of (character, attributes) per column; attributes is a set of
        "reverse", "underline", "blink" and "fg=<n>" (the colour number). A wide character takes two
        entries, the second with an empty character."""
        out, _ = _parse_cells(self.screen(escapes=True)[y - 1], set())
        while len(out) < self.width:
            out.append((" ", frozenset()))
        return out

    def picture(self):
        """What the pane shows, row by row as lists of (character, attributes) as in cells(), for comparing
        two ways of drawing one screen: trailing blanks are kept (even reversed ones), the attributes run
        on from row to row as the terminal's do, and a blank neither reversed nor underlined has none (its
        colour does not show), as have the cells after the last one written or erased."""
        out = self.tmux("capture-pane", "-p", "-e", "-N", "-t", "zkt").split("\n")[: self.height]
        rows, attrs = [], set()
        for line in out:
            cells, attrs = _parse_cells(line, attrs)
            row = [(ch, a if ch.strip() or {"reverse", "underline"} & a else frozenset()) for ch, a in cells]
            rows.append(row + [(" ", frozenset())] * (self.width - len(row)))
        return rows

    def attrs_at(self, x, y):
        """The attribute set of cell (x, y), as in cells()."""
        return self.cells(y)[x - 1][1]

    def cursor(self):
        """(x, y, shown) of the pane's cursor, 1-based."""
        x, y, shown = self.tmux("display-message", "-p", "-t", "zkt",
                                "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(x) + 1, int(y) + 1, shown == "1"

    def wait_for(self, text, timeout=None):
        """Waits until text shows anywhere in the pane; returns the pane's rows."""
        timeout = timeout or self.patience
        deadline = time.monotonic() + timeout
        while True:
            rows = self.screen()
            if any(text in r for r in rows):
                return rows
            if time.monotonic() > deadline:
                raise ZktTimeout("%r did not show within %.1f s; the pane:\n%s" % (text, timeout, "\n".join(rows)))
            time.sleep(0.05)

    def wait_gone(self, text, timeout=None):
        """Waits until text no longer shows in the pane; returns the pane's rows."""
        timeout = timeout or self.patience
        deadline = time.monotonic() + timeout
        while True:
            rows = self.screen()
            if not any(text in r for r in rows):
                return rows
            if time.monotonic() > deadline:
                raise ZktTimeout("%r still shows after %.1f s; the pane:\n%s" % (text, timeout, "\n".join(rows)))
            time.sleep(0.05)

    def wait_value(self, get, want, timeout=None):
        """Waits until get() (which reads the pane: cells, the cursor) returns want. A loaded machine may
        take its time over a key, so a test waits for what the key must show, never for the pane to stop
        changing."""
        timeout = timeout or self.patience
        deadline = time.monotonic() + timeout
        while True:
            got = get()
            if got == want:
                return
            if time.monotonic() > deadline:
                raise ZktTimeout("%r, not %r, after %.1f s; the pane:\n%s" % (got, want, timeout, self.text()))
            time.sleep(0.05)

    def wait_change(self, get, before, timeout=None):
        """Waits until get() (which reads the pane) returns other than before."""
        timeout = timeout or self.patience
        deadline = time.monotonic() + timeout
        while get() == before:
            if time.monotonic() > deadline:
                raise ZktTimeout("no change after %.1f s; the pane:\n%s" % (timeout, self.text()))
            time.sleep(0.05)

    def settle(self, quiet=0.15, timeout=None):
        """Waits until the pane stops changing for `quiet` seconds; returns the pane's rows."""
        timeout = timeout or self.patience
        deadline = time.monotonic() + timeout
        last = self.screen()
        still_since = time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.03)
            now = self.screen()
            if now != last:
                last, still_since = now, time.monotonic()
            elif time.monotonic() - still_since >= quiet:
                break
        return last

    # --- typing ------------------------------------------------------------------------------------------
    # zkt tells a lone Esc from Alt+key and from a key's escape sequence by a 25 ms wait; a person leaves
    # far more than that between Esc and the next key, and so does send.
    ESC_PAUSE = 0.1

    def send(self, *keys):
        """Sends tmux key names ("Up", "Enter", "Escape", "S-Up", "F1", "C-j", "M-q") or single characters.
        After an Esc it waits ESC_PAUSE, so that the next key never reads as part of it."""
        for k in keys:
            self.tmux("send-keys", "-t", "zkt", k)
            if k in ("Escape", "Esc", "C-[", "\x1b"):
                time.sleep(self.ESC_PAUSE)

    def move(self, *keys):
        """Sends cursor keys one at a time, waiting after each until its move shows (the pane is painted
        when the program waits for its next key): for a test that looks at the screen after each move."""
        for k in keys:
            before = self.screen(escapes=True), self.cursor()
            self.send(k)
            self.wait_change(lambda: (self.screen(escapes=True), self.cursor()), before)

    def type(self, text):
        """Types text literally (UTF-8; the program turns it into Shift-JIS)."""
        self.tmux("send-keys", "-t", "zkt", "-l", text)

    def open_track_list(self):
        """From the main menu: E; returns the track list's rows once it is drawn."""
        self.wait_for("Main Menu")
        self.send("e")
        return self.wait_for("Tone_name")

    def open_event_list(self, track):
        """From the main menu: E, Down to the track, RETURN; returns the event list's rows once it is
        drawn."""
        self.open_track_list()
        self.send(*["Down"] * (track - 1), "Enter")
        return self.wait_for("Division:")

    def close_event_list(self):
        """From the event editor: ESC to the track list, ESC to the main menu; returns once the menu is
        back."""
        self.send("Escape")
        self.wait_for("Tone_name")
        self.send("Escape")
        self.wait_for("Main Menu")

    def save_song(self, name):
        """From the main menu: S, the name, RETURN; returns once the menu is back (the save is done)."""
        self.send("s")
        self.wait_for("File Name:")
        self.type(name)
        self.send("Enter")
        self.wait_for("Main Menu")

    def quit(self):
        """From the main menu: Q; returns the exit status once the program has ended."""
        self.send("q")
        return self.wait_exit()

    def pid(self):
        """The program's process id (not its shell's)."""
        shell = self.tmux("display-message", "-p", "-t", "zkt", "#{pane_pid}").strip()
        r = subprocess.run(["pgrep", "-P", shell, "-x", os.path.basename(self.zkt)], capture_output=True, text=True)
        pids = r.stdout.split()
        if not pids:
            raise AssertionError("zkt is not running")
        return int(pids[0])

    def signal(self, sig):
        """Sends a signal to the program itself (not its shell)."""
        os.kill(self.pid(), sig)

    def close_pane(self):
        """Closes the pane as closing a terminal window does: the terminal hangs up."""
        self.tmux("kill-pane", "-t", "zkt", check=False)

    # --- the end -----------------------------------------------------------------------------------------
    def wait_exit(self, timeout=None):
        """Waits for the program to end; returns its exit status as the shell saw it."""
        timeout = timeout or self.patience
        rows = self.wait_for(EXIT_MARK, timeout)
        for r in rows:
            if EXIT_MARK in r:
                return int(r.split(EXIT_MARK, 1)[1].split()[0])
        raise AssertionError("no exit status")

    def terminal_restored(self):
        """True when the tty settings are as before the program, the normal screen is back and the
        cursor shows. Call after wait_exit; terminal_problem() says what is wrong."""
        return self.terminal_problem() == ""

    def terminal_problem(self):
        """What is not restored after the program ended ("" when all is well)."""
        before = os.path.join(self.tmp.name, "tty.before")
        after = os.path.join(self.tmp.name, "tty.after")
        b, a = _read_line(before), _read_line(after)
        alt, shown = self.tmux("display-message", "-p", "-t", "zkt", "#{alternate_on} #{cursor_flag}").split()
        problems = []
        if a != b:
            problems.append("tty settings %s, before %s" % (a, b))
        if alt != "0":
            problems.append("still on the alternate screen")
        if shown != "1":
            problems.append("cursor hidden")
        return "; ".join(problems)


def wait_gone_process(pid, timeout=10.0):
    """Waits until process pid (not a child of ours) has ended; False when it still runs at the timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] in "ZX":
                    return True
        except (FileNotFoundError, ProcessLookupError):
            return True
        time.sleep(0.02)
    return False


def _read_line(path, timeout=3.0):
    """The first line of a file the shell wrapper writes, once it is complete."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(path) as f:
                text = f.read()
            if text.endswith("\n") or time.monotonic() > deadline:
                return text.strip()
        except FileNotFoundError:
            if time.monotonic() > deadline:
                return ""
        time.sleep(0.03)


def _parse_cells(line, attrs):
    """The cells of one captured row with escapes, starting from attrs; returns them and the attributes
    in force at the row's end."""
    out, i = [], 0
    while i < len(line):
        if line.startswith("\x1b[", i):
            end = i + 2
            while end < len(line) and not line[end].isalpha():
                end += 1
            if end < len(line) and line[end] == "m":
                attrs = _apply_sgr(attrs, line[i + 2:end])
            i = end + 1
            continue
        ch = line[i]
        out.append((ch, frozenset(attrs)))
        if unicodedata.east_asian_width(ch) in "WF":
            out.append(("", frozenset(attrs)))
        i += 1
    return out, attrs


def _apply_sgr(attrs, params):
    attrs = set(attrs)
    codes = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            attrs = set()
        elif c in (7, 4, 5, 27, 24, 25):
            name = {7: "reverse", 4: "underline", 5: "blink", 27: "reverse", 24: "underline", 25: "blink"}[c]
            (attrs.add if c < 10 else attrs.discard)(name)
        elif 30 <= c <= 37 or c == 39 or (c == 38 and i + 2 < len(codes)):
            attrs = {a for a in attrs if not a.startswith("fg=")}
            if c == 38:
                attrs.add("fg=%d" % codes[i + 2])
                i += 2
            elif c != 39:
                attrs.add("fg=%d" % (c - 30))
        elif c == 48 and i + 2 < len(codes):
            i += 2
        i += 1
    return attrs


class InFolder(unittest.TestCase):
    """A test case with a fresh folder of its own (self.dir) for its songs and what zkt writes there,
    removed after the test."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="zkt-e2e-")
        self.addCleanup(folder.cleanup)
        self.dir = folder.name

    def path(self, name):
        return os.path.join(self.dir, name)

    def zkt(self, *args, **options):
        """zkt on the command line args, started in the folder (a Zkt for a with statement)."""
        return Zkt(binary(), list(args), cwd=self.dir, **options)

    @contextlib.contextmanager
    def at_track_list(self, song="song.mid", write=None):
        """A song, zkt on it and at its track list: write(path), when given, first writes the song into
        the folder as song; zkt runs on it without MIDI input (/I0). Yields the Zkt once the list is
        drawn."""
        if write:
            write(self.path(song))
        with self.zkt("/I0", song) as z:
            z.open_track_list()
            yield z

    def saved(self, name):
        """The path of the one file in the folder whose name is name in any case of its letters."""
        found = [f for f in os.listdir(self.dir) if f.lower() == name.lower()]
        self.assertEqual(len(found), 1, os.listdir(self.dir))
        return self.path(found[0])


def notes(track, offs=False):
    """(absolute time, key, velocity) of every sounding note-on of a mido track; with offs, also
    (absolute time, key, 0) of every note-off (a note-on of velocity 0 included)."""
    out, t = [], 0
    for msg in track:
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            out.append((t, msg.note, msg.velocity))
        elif offs and msg.type in ("note_on", "note_off"):
            out.append((t, msg.note, 0))
    return out


def song_note_times(path):
    """Seconds of every sounding note-on, as mido reads the file (through its tempo map)."""
    import mido
    t, times = 0.0, []
    for msg in mido.MidiFile(path):
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            times.append(t)
    return times


def zkt_path():
    """The binary under test: the first command-line argument (as ctest passes it), else build/zkt."""
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        return sys.argv.pop(1)
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "zkt")


def main():
    """Runs the calling module's unittest cases against the binary named on the command line."""
    global ZKT
    ZKT = zkt_path()
    if not os.path.exists(ZKT):
        print("zkt binary not found: %s" % ZKT, file=sys.stderr)
        sys.exit(2)
    unittest.main(module="__main__", verbosity=2)


ZKT = None


def binary():
    """The binary under test (set by main)."""
    return ZKT

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dos/tmpdir.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"
#include "smf/smf.h"
#include "store/history.h"
#include "store/song.h"
#include "store/store_fixture.h"
#include "store/summary.h"
#include "store/trkbuf.h"
#include "trackedit/track_fixture.h"
#include "trackedit/trackedit.h"
#include "undo_states.h"

namespace {

using TrackUndo = TrackFixture;

// A random track: a name, a program, notes with their note-offs, controllers, a SysEx event.
std::vector<Event> random_track(std::mt19937& rng, uint8_t ch) {
    auto r = [&](int k) { return static_cast<uint8_t>(rng() % k); };
    static const uint8_t name[] = {'T', 'r', 'k'};
    static const uint8_t gs[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    std::vector<Event> evs = {long_ev(0, 0x03, name, sizeof name), short_ev(0, 0xC0 | ch, r(128))};
    for (int i = 0, n = 4 + r(12); i < n; ++i) {
        const uint8_t key = r(128);
        switch (r(4)) {
        case 0:
            evs.push_back(short_ev(r(50), 0xB0 | ch, r(128), r(128)));
            break;
        case 1:
            evs.push_back(long_ev(r(50), 0xF0, gs, sizeof gs));
            break;
        default:
            evs.push_back(short_ev(r(50), 0x90 | ch, key, 1 + r(127)));
            evs.push_back(short_ev(1 + r(50), 0x80 | ch, key, 0x40));
            break;
        }
    }
    evs.push_back(long_ev(r(50), 0x2F, nullptr, 0));
    return evs;
}

// What an undo must put back: the header, and each track's bytes and channel.
struct Song {
    SongHeader header;
    std::vector<Bytes> tracks;
    std::vector<bool> present;
    std::vector<uint16_t> chan;
    bool operator==(const Song& o) const {
        return header.format == o.header.format && header.ntrks == o.header.ntrks &&
               header.division == o.header.division && tracks == o.tracks && present == o.present &&
               chan == o.chan;
    }
};

Song song_now() {
    Song s{song, {}, {}, {}};
    for (uint32_t u = 1; u <= song.ntrks; ++u) {
        const uint16_t t = static_cast<uint16_t>(u);
        s.tracks.push_back(track_bytes(t));
        s.present.push_back(trkbuf_find(t) != nullptr);
        s.chan.push_back(trk_chan_get(t));
    }
    return s;
}

// Runs the track editor on the keys; it leaves on the ESC after them.
void run(std::vector<uint16_t> keys) {
    keys.push_back(KEY_ESC);
    for (uint16_t k : keys)
        hl_key(k);
    tl_main();
}

std::vector<uint16_t> typed(const std::string& s) {
    return std::vector<uint16_t>(s.begin(), s.end());
}

// Keys of one random track command (after a random cursor move), an undo or a redo.
UndoAction random_action(std::mt19937& rng, const std::string& track_file) {
    auto r = [&](int k) { return static_cast<int>(rng() % k); };
    auto digit = [&](int k) { return static_cast<uint16_t>('0' + r(k)); };
    UndoAction a{UndoKind::change, {}};
    auto& keys = a.keys;
    for (int i = 0, n = r(4); i < n; ++i)
        keys.push_back(KEY_DOWN);
    auto add = [&](std::vector<uint16_t> more) { keys.insert(keys.end(), more.begin(), more.end()); };
    int pick = r(12);
    if (song.ntrks == SONG_MAX_TRACKS && (pick == 1 || pick == 5)) pick = 0; // a full song takes no track
    switch (pick) {
    case 0:
        add({'D'});
        break;
    case 1:
        add({'I'});
        break;
    case 2:
        add({'M', '1', digit(7), KEY_RETURN});
        break;
    case 3:
        add({'V', static_cast<uint16_t>('1' + r(9)), digit(10), KEY_RETURN});
        break;
    case 4:
        add({'C', KEY_DOWN, KEY_DOWN, KEY_RETURN});
        break;
    case 5: // TRACK LOAD of a file, or cancelled
        add({'L'});
        if (r(3)) {
            add(typed(track_file));
            add({KEY_RETURN});
        } else {
            add({KEY_ESC});
        }
        break;
    case 6:
    case 7: // a visit of the event editor: a key number and a velocity typed on the third event
        add({'E', KEY_RETURN, KEY_RETURN, digit(10), digit(10), KEY_RIGHT, digit(10), KEY_RIGHT, KEY_ESC});
        break;
    default: // an undo or a redo
        a = undo_or_redo(static_cast<unsigned>(rng()));
        break;
    }
    return a;
}

TEST_F(TrackUndo, RandomCommandsUndoneAndRedoneGiveEverySongBackExactly) {
    TmpDir dir;
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        TearDown();
        SetUp();
        std::mt19937 rng(seed);
        // A one-track file at another division for TRACK LOAD.
        new_song(96);
        ASSERT_TRUE(produce_track(1, random_track(rng, 9)));
        const std::string file = dir.path + "trk" + std::to_string(seed);
        ASSERT_EQ(smf_save_track((file + ".MID").c_str(), 1), 0);
        TearDown();
        SetUp(); // division 48
        for (uint16_t t = 1; t <= 5; ++t)
            ASSERT_TRUE(produce_track(t, random_track(rng, static_cast<uint8_t>(t - 1))));
        run({});           // the list is drawn once: the channel table follows the tracks
        song_mark_saved(); // as a load leaves it
        UndoStates<Song> h(song_now());
        for (int i = 0; h.recorded < 150; ++i) {
            ASSERT_LT(i, 2000) << "the commands keep changing the song";
            const UndoAction a = random_action(rng, file);
            run(a.keys);
            ASSERT_EQ(hl_keys_left(), 0) << i;
            ASSERT_TRUE(h.after(a.kind, hist_song_undo_count(), hist_song_redo_count(), song_now()))
                << "command " << i;
            EXPECT_EQ(song_changed(), h.at == 0 ? 0 : 1) << i << ": unchanged back at the saved song";
        }
        // every step undone, then every step redone
        while (h.at > 0) {
            run({KEY_F2});
            ASSERT_EQ(song_now(), h.states[--h.at]) << "undo to " << h.at;
        }
        EXPECT_EQ(song_changed(), 0); // back at the song as it was loaded
        while (hist_song_redo_count() > 0) {
            run({KEY_F3});
            ASSERT_EQ(song_now(), h.states[++h.at]) << "redo to " << h.at;
        }
        EXPECT_EQ(h.at, h.states.size() - 1);
    }
}

// Three tracks as a load leaves them, the song saved.
void three_tracks(std::mt19937& rng) {
    for (uint16_t t = 1; t <= 3; ++t)
        ASSERT_TRUE(produce_track(t, random_track(rng, static_cast<uint8_t>(t - 1))));
    run({});
    song_mark_saved();
}

TEST_F(TrackUndo, DeleteUndoneIsTheSavedSongAgainAndSaveKeepsTheHistory) {
    std::mt19937 rng(7);
    three_tracks(rng);
    const Song loaded = song_now();
    run({KEY_DOWN, 'D'});
    EXPECT_EQ(song.ntrks, 2);
    EXPECT_EQ(song_changed(), 1);
    run({key_ctrl('Z')});
    EXPECT_EQ(song_now(), loaded);
    EXPECT_EQ(song_changed(), 0);
    EXPECT_EQ(tl_get().cursor, 2); // the bar on the track that came back
    EXPECT_EQ(hl_text(31, 5, 3), "Trk");
    run({key_ctrl('R')});
    EXPECT_EQ(song.ntrks, 2);

    TmpDir dir;
    ASSERT_EQ(smf_save((dir.path + "s.MID").c_str()), SMF_OK);
    EXPECT_EQ(song_changed(), 0);
    run({KEY_F2}); // a save keeps the history: the deleted track comes back, and the song differs from its
                   // file
    EXPECT_EQ(song_now(), loaded);
    EXPECT_EQ(song_changed(), 1);
    run({KEY_F3});
    EXPECT_EQ(song_changed(), 0);

    ASSERT_EQ(smf_load((dir.path + "s.MID").c_str()), SMF_OK); // a new song starts without history
    EXPECT_EQ(hist_song_undo_count(), 0);
    EXPECT_EQ(hist_song_redo_count(), 0);
    run({KEY_F2});
    EXPECT_EQ(song.ntrks, 2);
}

TEST_F(TrackUndo, ACommandTheHistoryCannotKeepIsRefusedBeforeItRuns) {
    std::mt19937 rng(8);
    three_tracks(rng);
    const Song before = song_now();
    hist_set_budget(10); // less than any track's bytes
    hl_keys({'D', 'x'});
    EXPECT_EQ(tl_select(), 1);
    EXPECT_EQ(hl_row(2).substr(0, 63), "Not enough memory to keep this change for undo: it was not made");
    EXPECT_EQ(hl_keys_left(), 0); // the line waited for a key
    EXPECT_EQ(song_now(), before);
    EXPECT_EQ(hist_song_undo_count(), 0);
    run({'I'}); // a new track keeps nothing of the song: it is not refused
    EXPECT_EQ(song.ntrks, 4);
    // but its undo must keep the new track for the redo
    hl_keys({KEY_F2, 'x'});
    EXPECT_EQ(tl_select(), 1);
    EXPECT_EQ(hl_row(2).substr(0, 25), "Not enough memory to undo");
    EXPECT_EQ(song.ntrks, 4);
    hist_set_budget(HIST_BUDGET);
    run({KEY_F2});
    EXPECT_EQ(song_now(), before);
}

TEST_F(TrackUndo, TheOldestStepsGoFirstWhenTheBudgetIsFull) {
    std::mt19937 rng(9);
    three_tracks(rng);
    run({'M', '0', '2', KEY_RETURN}); // the track as the edit list writes it: later changes keep its length
    const uint32_t len = trkbuf_getlen(1);
    hist_set_budget(2 * len + len / 2); // room for two copies of track 1
    EXPECT_EQ(hist_song_undo_count(), 1);
    for (uint16_t ch : {'3', '4', '5'})
        run({'M', '0', ch, KEY_RETURN});
    EXPECT_EQ(hist_song_undo_count(), 2);
    EXPECT_LE(hist_used(), 2 * len + len / 2);
    run({KEY_F2, KEY_F2, KEY_F2});
    EXPECT_EQ(summary_channel(1), 3); // the older changes can no longer be undone
}

} // namespace

namespace {

// A DELETE on a track beyond the first window, undone: every track back, the bar and the window on it.
TEST_F(TrackUndo, DeleteOnTrackFortyUndone) {
    std::mt19937 rng(40);
    for (uint16_t t = 1; t <= 45; ++t) {
        ASSERT_TRUE(produce_track(t, random_track(rng, static_cast<uint8_t>(t % 16))));
        summary_channel(t); // as a load finds them
    }
    const Song before = song_now();
    run({KEY_END, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, 'D'});
    EXPECT_EQ(song.ntrks, 44);
    EXPECT_EQ(track_bytes(40), before.tracks[40]); // the former 41
    run({KEY_HOME, key_ctrl('Z')});
    EXPECT_EQ(song_now(), before);
    EXPECT_EQ(tl_get().cursor, 40);
    EXPECT_EQ(hl_text(2, 4 + 40 - tl_get().top, 2), "40");
}

} // namespace

namespace {

// R sets the song's division: every track rescaled, one step of the history; undone, every byte and
// the division come back, and redone, the rescaled song again.
TEST_F(TrackUndo, DivisionIsOneStep) {
    std::mt19937 rng(96);
    new_song(96);
    for (uint16_t t = 1; t <= 25; ++t) {
        ASSERT_TRUE(produce_track(t, random_track(rng, static_cast<uint8_t>(t % 16))));
        summary_channel(t);
    }
    const Song before = song_now();
    run({'R', '4', '8', '0', KEY_RETURN});
    EXPECT_EQ(song.division, 480);
    EXPECT_EQ(hist_song_undo_count(), 1);
    const Song after = song_now();
    EXPECT_NE(after.tracks, before.tracks);
    run({key_ctrl('Z')});
    EXPECT_EQ(song_now(), before);
    run({key_ctrl('R')});
    EXPECT_EQ(song_now(), after);
    run({'r', KEY_ESC}); // ESC in the window: nothing changes, no step
    EXPECT_EQ(song_now(), after);
    EXPECT_EQ(hist_song_undo_count(), 1);
}

} // namespace

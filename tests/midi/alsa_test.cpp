// The ALSA sinks against a real sequencer: bytes sent through the serial type come back as events at a
// port of our own, and through the MPU type from a virtual rawmidi device. Needs /dev/snd/seq
// (snd-seq-dummy is enough; the rawmidi case also snd-virmidi); skipped without it. The guest step of
// ./test.sh (tests/alsa/) runs them against the distribution kernel's drivers.

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "midi/clock.h"
#include "midi/midiin.h"
#include "midi/fixture.h"
#include "midi/platform/wire.h"
#include "midi/platform/synth.h"

namespace {

// A receiving client: one port that takes MIDI, read back as the bytes a cable would carry.
struct Receiver {
    snd_seq_t* seq = nullptr;
    int port = -1;
    snd_midi_event_t* decoder = nullptr;

    bool open(const char* name, unsigned type) {
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0) < 0) return false;
        snd_seq_set_client_name(seq, name);
        port =
            snd_seq_create_simple_port(seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, type);
        return port >= 0 && snd_midi_event_new(1024, &decoder) == 0;
    }
    void close() {
        if (decoder) snd_midi_event_free(decoder);
        if (seq) snd_seq_close(seq);
        seq = nullptr;
        decoder = nullptr;
    }
    ~Receiver() { close(); }
    std::string address() const {
        return std::to_string(snd_seq_client_id(seq)) + ":" + std::to_string(port);
    }
    // The next MIDI event (not a notice of a subscription), or nullptr after wait_ms of quiet.
    snd_seq_event_t* next_event(int wait_ms = 1000) {
        for (;;) {
            pollfd pfd;
            snd_seq_poll_descriptors(seq, &pfd, 1, POLLIN);
            if (snd_seq_event_input_pending(seq, 1) == 0 && poll(&pfd, 1, wait_ms) <= 0) return nullptr;
            snd_seq_event_t* ev = nullptr;
            if (snd_seq_event_input(seq, &ev) < 0) return nullptr;
            if (ev->type < SND_SEQ_EVENT_CLIENT_START || ev->type > SND_SEQ_EVENT_PORT_UNSUBSCRIBED)
                return ev;
        }
    }
    // Everything that arrives until wait_ms of quiet, as bytes; *events counts the events.
    std::vector<uint8_t> bytes(size_t* events = nullptr, int wait_ms = 1000) {
        std::vector<uint8_t> v;
        size_t n = 0;
        snd_midi_event_no_status(decoder, 1);
        while (snd_seq_event_t* ev = next_event(wait_ms)) {
            ++n;
            unsigned char buf[1024];
            long len = snd_midi_event_decode(decoder, buf, sizeof buf, ev);
            if (len > 0) v.insert(v.end(), buf, buf + len);
        }
        if (events) *events = n;
        return v;
    }
};

constexpr unsigned PLAIN = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;

class AlsaTest : public MidiTest {
  protected:
    void SetUp() override {
        if (access("/dev/snd/seq", R_OK | W_OK) != 0)
            GTEST_SKIP()
                << "no ALSA sequencer on this machine (/dev/snd/seq missing); load snd-seq-dummy to run";
        MidiTest::SetUp();
        wire_capture_memory(false);
        ASSERT_TRUE(rx.open("zkt-test-receiver", PLAIN));
    }
    void TearDown() override {
        rx.close();
        MidiTest::TearDown();
    }
    Receiver rx;
};

// A SysEx of n bytes between F0h and F7h.
std::vector<uint8_t> sysex_body(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i % 0x80);
    v.push_back(0xF7);
    return v;
}

void send_sysex(const std::vector<uint8_t>& body) {
    midi_out(0xF0);
    for (uint8_t b : body)
        midi_out(b);
}

TEST_F(AlsaTest, BytesArriveAsSequencerEventsAtTheNamedPort) {
    wire_set_options(nullptr, rx.address().c_str());
    ASSERT_EQ(midi_open(1, 1), 1) << wire_last_error();
    ASSERT_EQ(wire_kind(), WIRE_SEQ);
    const uint8_t sysex[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    midi_send(0x90, 0x3C, 0x40);
    midi_send(0x90, 0x3E, 0x41); // running status
    midi_out(0xF0);
    midi_send_block(0x00, sizeof sysex, sysex);

    snd_seq_event_t* ev = rx.next_event();
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->type, SND_SEQ_EVENT_NOTEON);
    EXPECT_EQ(ev->data.note.note, 0x3C);
    EXPECT_EQ(ev->data.note.velocity, 0x40);
    ev = rx.next_event();
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->type, SND_SEQ_EVENT_NOTEON);
    EXPECT_EQ(ev->data.note.note, 0x3E);
    ev = rx.next_event();
    ASSERT_NE(ev, nullptr);
    ASSERT_EQ(ev->type, SND_SEQ_EVENT_SYSEX);
    ASSERT_EQ(ev->data.ext.len, 6u);
    const uint8_t* p = static_cast<const uint8_t*>(ev->data.ext.ptr);
    EXPECT_EQ(p[0], 0xF0);
    EXPECT_EQ(p[5], 0xF7);
    midi_open(0, 1);
}

double mono_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Each event is delivered at its due time plus the latency, by the kernel's queue; a Stop takes what
// is still scheduled away, and what is sent behind it goes out at once.
TEST_F(AlsaTest, EventsArriveAtTheirDueTimeAndAStopDropsWhatWaits) {
    timer_virtual(false);
    wire_set_options(nullptr, rx.address().c_str());
    ASSERT_EQ(midi_open(1, 1), 1) << wire_last_error();
    const double latency_ms = static_cast<double>(wire_latency_ns()) / 1e6;
    const uint64_t now = timer_now_ns();
    const double start = mono_ms();
    intr_disable();
    wire_set_due(now + 200000000);
    midi_send(0x90, 0x3C, 0x40);
    wire_set_due(now + 600000000);
    midi_send(0x90, 0x3E, 0x40);
    wire_set_due(WIRE_DUE_NOW);
    intr_enable();
    snd_seq_event_t* ev = rx.next_event(2000);
    const double arrived = mono_ms() - start;
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->data.note.note, 0x3C);
    EXPECT_GT(arrived, 200 + latency_ms - 2) << "not before its time";
    EXPECT_LT(arrived, 200 + latency_ms + 100) << "not long after it";
    wire_cancel();
    midi_out(0xFC);
    const double stopped = mono_ms();
    ev = rx.next_event(1000);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->type, SND_SEQ_EVENT_STOP) << "the note scheduled later never comes";
    EXPECT_LT(mono_ms() - stopped, 100) << "the Stop goes at once";
    EXPECT_EQ(rx.next_event(800), nullptr);
    midi_open(0, 1);
}

TEST_F(AlsaTest, UnknownDestinationFailsTheOpen) {
    wire_set_options(nullptr, "no-such-client-zkt:0");
    EXPECT_EQ(midi_open(1, 1), -1);
    EXPECT_EQ(wire_kind(), WIRE_NONE);
}

// A receiver with the default input pool refuses one event of a whole long SysEx; in pieces of 256
// bytes every size arrives whole, and what follows it still arrives.
TEST_F(AlsaTest, LongSysExArrivesWholeInPiecesTheDefaultPoolTakes) {
    wire_set_options(nullptr, rx.address().c_str());
    ASSERT_EQ(midi_open(1, 1), 1) << wire_last_error();
    for (size_t n : {300u, 3000u, 8000u, 30000u}) {
        std::vector<uint8_t> body = sysex_body(n);
        send_sysex(body);
        midi_send(0x80, 0x3C, 0x00);
        std::vector<uint8_t> want{0xF0};
        want.insert(want.end(), body.begin(), body.end());
        want.insert(want.end(), {0x80, 0x3C, 0x00});
        size_t events = 0;
        EXPECT_EQ(rx.bytes(&events), want) << n << " bytes";
        EXPECT_EQ(events, (n + 2 + 255) / 256 + 1) << n << " bytes";
    }
    EXPECT_STREQ(midi_wire_failure(), "");
    midi_open(0, 1);
}

// A receiver that takes nothing more: the events it refuses are counted and told once.
TEST_F(AlsaTest, EventsARefusingReceiverDropsAreCountedAndToldOnce) {
    ASSERT_EQ(snd_seq_set_client_pool_input(rx.seq, 1), 0);
    wire_set_options(nullptr, rx.address().c_str());
    ASSERT_EQ(midi_open(1, 1), 1) << wire_last_error();
    for (uint8_t k = 0; k < 10; ++k)
        midi_send(0x90, static_cast<uint8_t>(0x30 + k), 0x40);
    std::string text = midi_wire_failure();
    EXPECT_EQ(text.rfind("MIDI out: ", 0), 0u) << text;
    EXPECT_NE(text.find(" events lost: "), std::string::npos) << text;
    EXPECT_STREQ(midi_wire_failure(), "") << "told twice";
    midi_open(0, 1);
}

// The destination goes away and a client of the same name comes back: the notices say so and the
// bytes reach the new one.
TEST_F(AlsaTest, DestinationThatGoesAwayIsToldAndFoundAgainByName) {
    wire_set_options(nullptr, rx.address().c_str());
    ASSERT_EQ(midi_open(1, 1), 1) << wire_last_error();
    char text[96];
    uint32_t serial = midi_wire_notice(text, sizeof text);
    rx.close();
    auto wait_notice = [&](const char* what) {
        for (int k = 0; k < 200 && midi_wire_notice(text, sizeof text) == serial; ++k)
            usleep(10000);
        serial = midi_wire_notice(text, sizeof text);
        EXPECT_NE(std::string(text).find(what), std::string::npos) << text;
    };
    wait_notice("went away");
    ASSERT_TRUE(rx.open("zkt-test-receiver", PLAIN));
    wait_notice("reconnected to zkt-test-receiver");
    midi_send(0x90, 0x40, 0x40);
    EXPECT_EQ(rx.bytes(), (std::vector<uint8_t>{0x90, 0x40, 0x40}));
    midi_open(0, 1);
}

// Without /P: a SYNTHESIZER port is taken before a plain one, and only ports that take MIDI count.
TEST_F(AlsaTest, AutoConnectTakesASynthesizerThatTakesMidi) {
    Receiver not_midi, synth;
    ASSERT_TRUE(
        not_midi.open("zkt-test-not-midi", SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_APPLICATION));
    ASSERT_TRUE(synth.open("zkt-test-synth", PLAIN | SND_SEQ_PORT_TYPE_SYNTHESIZER));
    ASSERT_EQ(midi_open(1, 1), 1) << wire_last_error();
    midi_send(0xC0, 0x05, 0xFE);
    EXPECT_EQ(synth.bytes(), (std::vector<uint8_t>{0xC0, 0x05}));
    EXPECT_TRUE(not_midi.bytes(nullptr, 100).empty());
    EXPECT_TRUE(rx.bytes(nullptr, 100).empty());
    midi_open(0, 1);
}

// Without /P, beside only a user port: a built-in synth that cannot sound (no audio device here) leaves
// the sequencer open, connected to that port, instead of failing the interface.
TEST_F(AlsaTest, SynthThatCannotSoundFallsBackToTheUserPort) {
    char before[160], after[160];
    uint32_t notices = wire_notice(before, sizeof before);
    ASSERT_EQ(midi_open(1, 1), 1) << wire_last_error();
    EXPECT_EQ(wire_kind(), WIRE_SEQ);
    EXPECT_STREQ(wire_last_error(), "") << "the wire plays: nothing to wait for";
    if (synth_default_soundfont()) {
        EXPECT_NE(wire_notice(after, sizeof after), notices);
        EXPECT_STREQ(after, "built-in synth: no audio device");
    }
    midi_send(0x90, 0x3C, 0x40);
    EXPECT_EQ(rx.bytes(), (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
    midi_open(0, 1);
}

// The sequencer client of a VirMIDI device's first port ("Virtual Raw MIDI C-0") and the device's
// name, or false when snd-virmidi is not loaded.
bool find_virmidi(snd_seq_t* seq, int* client, std::string* device) {
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* name = nullptr;
        if (snd_card_get_name(card, &name) < 0) continue;
        bool virmidi = std::string(name) == "VirMIDI";
        free(name);
        if (!virmidi) continue;
        std::string want = "Virtual Raw MIDI " + std::to_string(card) + "-0";
        snd_seq_client_info_t* ci;
        snd_seq_client_info_alloca(&ci);
        snd_seq_client_info_set_client(ci, -1);
        while (snd_seq_query_next_client(seq, ci) >= 0)
            if (want == snd_seq_client_info_get_name(ci)) {
                *client = snd_seq_client_info_get_client(ci);
                *device = "hw:" + std::to_string(card) + ",0";
                return true;
            }
    }
    return false;
}

TEST_F(AlsaTest, RawmidiBytesComeOutOfAVirtualDeviceWhole) {
    int client;
    std::string device;
    if (!find_virmidi(rx.seq, &client, &device)) GTEST_SKIP() << "snd-virmidi not loaded";
    ASSERT_EQ(snd_seq_connect_from(rx.seq, rx.port, client, 0), 0);
    wire_set_options(nullptr, device.c_str());
    ASSERT_EQ(midi_open(1, 5), 5) << wire_last_error();
    ASSERT_EQ(wire_kind(), WIRE_RAWMIDI);
    std::vector<uint8_t> body = sysex_body(8000);
    midi_send(0x90, 0x3C, 0x40);
    send_sysex(body);
    midi_send(0x80, 0x3C, 0x00);
    std::vector<uint8_t> want{0x90, 0x3C, 0x40, 0xF0};
    want.insert(want.end(), body.begin(), body.end());
    want.insert(want.end(), {0x80, 0x3C, 0x00});
    EXPECT_EQ(rx.bytes(), want);
    EXPECT_STREQ(midi_wire_failure(), "");
    midi_open(0, 5);
}

// The input: what comes in, as the screen's loop takes it, within a few seconds.
std::vector<MidiInMsg> input_messages(size_t want, std::vector<std::vector<uint8_t>>* sysex = nullptr) {
    std::vector<MidiInMsg> got;
    for (int waits = 0; got.size() < want && waits < 30; ++waits) {
        pollfd p{midiin_fd(), POLLIN, 0};
        poll(&p, 1, 100);
        MidiInMsg m;
        while (midiin_poll(&m)) {
            got.push_back(m);
            if (sysex && m.status == 0xF0) sysex->emplace_back(m.sysex, m.sysex + m.length);
        }
    }
    return got;
}

// A user client that plays into zkt, as a keyboard program would.
struct Sender {
    snd_seq_t* seq = nullptr;
    int port = -1;
    bool open(const char* name) {
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return false;
        snd_seq_set_client_name(seq, name);
        port = snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, PLAIN);
        return port >= 0;
    }
    ~Sender() {
        if (seq) snd_seq_close(seq);
    }
    void send(snd_seq_event_t* ev) {
        snd_seq_ev_set_source(ev, port);
        snd_seq_ev_set_subs(ev);
        snd_seq_ev_set_direct(ev);
        snd_seq_event_output_direct(seq, ev);
    }
    void note(uint8_t ch, uint8_t key, uint8_t vel) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_noteon(&ev, ch, key, vel);
        send(&ev);
    }
};

std::string text(const MidiInMsg& m) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X %02X %02X", m.status, m.data1, m.data2);
    return buf;
}

std::vector<std::string> texts(const std::vector<MidiInMsg>& v) {
    std::vector<std::string> out;
    for (const MidiInMsg& m : v)
        out.push_back(text(m));
    return out;
}

TEST_F(AlsaTest, InputTakesWhatAClientPlaysIntoZktInWithItsArrivalTime) {
    timer_virtual(false);
    midiin_set_options(nullptr);
    ASSERT_EQ(midiin_open(1), 0) << midiin_error();
    Sender tx;
    ASSERT_TRUE(tx.open("zkt-test-sender"));
    snd_seq_addr_t zkt_in;
    ASSERT_EQ(snd_seq_parse_address(tx.seq, &zkt_in, "zkt in"), 0);
    ASSERT_EQ(snd_seq_connect_to(tx.seq, tx.port, zkt_in.client, zkt_in.port), 0);
    const uint64_t before = timer_now_ns();
    tx.note(0, 60, 100);
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    const uint8_t sysex[] = {0xF0, 0x43, 0x10, 0x4C, 0xF7};
    snd_seq_ev_set_sysex(&ev, sizeof sysex, const_cast<uint8_t*>(sysex));
    tx.send(&ev);
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_controller(&ev, 0, 64, 127);
    tx.send(&ev);
    snd_seq_ev_clear(&ev);
    ev.type = SND_SEQ_EVENT_SENSING; // Active Sensing is not a player's
    tx.send(&ev);
    tx.note(0, 60, 0);
    std::vector<std::vector<uint8_t>> sx;
    std::vector<MidiInMsg> got = input_messages(4, &sx);
    const uint64_t after = timer_now_ns();
    EXPECT_EQ(texts(got), (std::vector<std::string>{"90 3C 64", "F0 00 00", "B0 40 7F", "90 3C 00"}));
    ASSERT_EQ(sx.size(), 1u);
    EXPECT_EQ(sx[0], (std::vector<uint8_t>{0x43, 0x10, 0x4C}));
    for (const MidiInMsg& m : got) {
        EXPECT_GE(m.at_ns + 1000000, before) << "stamped on arrival, in the timer's base";
        EXPECT_LE(m.at_ns, after);
    }
    EXPECT_NE(std::string(midiin_source()), "") << "the sender is one of the ports";
    midiin_close();
}

TEST_F(AlsaTest, InputFollowsVirtualPortsAndSurvivesABrokenStream) {
    int client;
    std::string device;
    if (!find_virmidi(rx.seq, &client, &device)) GTEST_SKIP() << "snd-virmidi not loaded";
    midiin_set_options(nullptr);
    ASSERT_EQ(midiin_open(1), 0) << midiin_error();
    EXPECT_NE(std::string(midiin_source()), "");
    // Bytes written to the device come out of its sequencer port, which zkt took by itself.
    snd_rawmidi_t* raw = nullptr;
    ASSERT_EQ(snd_rawmidi_open(nullptr, &raw, device.c_str(), 0), 0);
    const uint8_t bytes[] = {0x12, 0x34, 0x90, 60, 100, 0xF8, 62, 90, 0xFE, 0xF0, 0x41, 0x10, 0x80, 60, 0, 0xC0, 5};
    ASSERT_EQ(snd_rawmidi_write(raw, bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    snd_rawmidi_drain(raw);
    snd_rawmidi_close(raw);
    EXPECT_EQ(texts(input_messages(4)), (std::vector<std::string>{"90 3C 64", "90 3E 5A", "80 3C 00", "C0 05 00"}));
    midiin_close();
}

TEST_F(AlsaTest, NamedInputPortAloneOrAClearError) {
    Sender tx;
    ASSERT_TRUE(tx.open("zkt-test-named-sender"));
    midiin_set_options("zkt-test-named-sender");
    ASSERT_EQ(midiin_open(1), 0) << midiin_error();
    tx.note(1, 64, 80);
    EXPECT_EQ(texts(input_messages(1)), std::vector<std::string>{"91 40 50"});
    EXPECT_EQ(std::string(midiin_source()).rfind("zkt-test-named-sender (", 0), 0u) << midiin_source();
    midiin_set_options("no-such-client-zkt:0");
    EXPECT_EQ(midiin_open(1), -1);
    EXPECT_EQ(std::string(midiin_error()).rfind("MIDI in: cannot connect from no-such-client-zkt:0", 0), 0u)
        << midiin_error();
    EXPECT_EQ(midiin_fd(), -1);
    midiin_set_options(nullptr);
}

// With the MPU type the input is the same device's: what its sequencer port is sent comes in there.
TEST_F(AlsaTest, RawmidiInputReadsTheWiresDevice) {
    int client;
    std::string device;
    if (!find_virmidi(rx.seq, &client, &device)) GTEST_SKIP() << "snd-virmidi not loaded";
    wire_set_options(nullptr, device.c_str());
    ASSERT_EQ(midi_open(1, 5), 5) << wire_last_error();
    midiin_set_options(nullptr);
    ASSERT_EQ(midiin_open(5), 0) << midiin_error();
    EXPECT_EQ(std::string(midiin_source()), device);
    Sender tx;
    ASSERT_TRUE(tx.open("zkt-test-raw-sender"));
    ASSERT_EQ(snd_seq_connect_to(tx.seq, tx.port, client, 0), 0);
    tx.note(2, 67, 33);
    EXPECT_EQ(texts(input_messages(1)), std::vector<std::string>{"92 43 21"});
    midiin_close();
    midi_open(0, 5);
}

} // namespace

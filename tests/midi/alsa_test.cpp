// The ALSA sequencer wire against a real sequencer: bytes sent through the serial type come back as
// events at a port of our own. Needs /dev/snd/seq (snd-seq-dummy is enough); skipped without it.

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "midi/fixture.h"

namespace {

class AlsaTest : public MidiTest {
  protected:
    void SetUp() override {
        if (access("/dev/snd/seq", R_OK | W_OK) != 0)
            GTEST_SKIP()
                << "no ALSA sequencer on this machine (/dev/snd/seq missing); load snd-seq-dummy to run";
        MidiTest::SetUp();
        wire_capture_memory(false);
        ASSERT_GE(snd_seq_open(&rx, "default", SND_SEQ_OPEN_INPUT, 0), 0);
        snd_seq_set_client_name(rx, "zkt-test-receiver");
        port = snd_seq_create_simple_port(rx, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        ASSERT_GE(port, 0);
        address = std::to_string(snd_seq_client_id(rx)) + ":" + std::to_string(port);
    }
    void TearDown() override {
        if (rx) snd_seq_close(rx);
        MidiTest::TearDown();
    }
    // The next event at the receiver, or nullptr after a second.
    snd_seq_event_t* next_event() {
        pollfd pfd;
        snd_seq_poll_descriptors(rx, &pfd, 1, POLLIN);
        if (snd_seq_event_input_pending(rx, 1) == 0 && poll(&pfd, 1, 1000) <= 0) return nullptr;
        snd_seq_event_t* ev = nullptr;
        return snd_seq_event_input(rx, &ev) >= 0 ? ev : nullptr;
    }
    snd_seq_t* rx = nullptr;
    int port = -1;
    std::string address;
};

TEST_F(AlsaTest, BytesArriveAsSequencerEventsAtTheNamedPort) {
    wire_set_options(nullptr, address.c_str());
    ASSERT_EQ(midi_open(1, 1), 1) << wire_last_error();
    ASSERT_EQ(wire_kind(), WIRE_SEQ);
    const uint8_t sysex[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    midi_send(0x90, 0x3C, 0x40);
    midi_send(0x90, 0x3E, 0x41); // running status
    midi_out(0xF0);
    midi_send_block(0x00, sizeof sysex, sysex);

    snd_seq_event_t* ev = next_event();
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->type, SND_SEQ_EVENT_NOTEON);
    EXPECT_EQ(ev->data.note.note, 0x3C);
    EXPECT_EQ(ev->data.note.velocity, 0x40);
    ev = next_event();
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->type, SND_SEQ_EVENT_NOTEON);
    EXPECT_EQ(ev->data.note.note, 0x3E);
    ev = next_event();
    ASSERT_NE(ev, nullptr);
    ASSERT_EQ(ev->type, SND_SEQ_EVENT_SYSEX);
    ASSERT_EQ(ev->data.ext.len, 6u);
    const uint8_t* p = static_cast<const uint8_t*>(ev->data.ext.ptr);
    EXPECT_EQ(p[0], 0xF0);
    EXPECT_EQ(p[5], 0xF7);
    midi_open(0, 1);
}

TEST_F(AlsaTest, UnknownDestinationFailsTheOpen) {
    wire_set_options(nullptr, "no-such-client-zkt:0");
    EXPECT_EQ(midi_open(1, 1), -1);
    EXPECT_EQ(wire_kind(), WIRE_NONE);
}

} // namespace

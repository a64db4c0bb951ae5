// The chips' register rules, case by case: the 8251's control sequence and the 8253's control words
// and count bytes; and what the bus gives for ports without a reader.

#include <gtest/gtest.h>

#include <vector>

#include "midi/platform/mpu401.h"
#include "midi/platform/pic.h"
#include "midi/platform/pit.h"
#include "midi/platform/ports.h"
#include "midi/platform/usart.h"

TEST(Usart, ControlBytesWalkModeSyncAndCommand) {
    struct Case {
        UsartPhase phase;
        uint8_t command, b;
        UsartPhase next;
        uint8_t next_command;
        bool tx_ready; // after the byte
    } cases[] = {
        {USART_MODE, 0x00, 0x4E, USART_COMMAND, 0x00, false}, // asynchronous mode: commands follow
        {USART_MODE, 0x00, 0x00, USART_SYNC1, 0x00, false},   // synchronous: two sync characters
        {USART_MODE, 0x00, 0x80, USART_SYNC2, 0x00, false},   // synchronous, single sync character
        {USART_MODE, 0x00, 0x01, USART_COMMAND, 0x00, false}, // any baud-rate factor is asynchronous
        {USART_SYNC1, 0x00, 0x40, USART_SYNC2, 0x00, false},  // a sync character, even 40h
        {USART_SYNC2, 0x00, 0x40, USART_COMMAND, 0x00, false},
        {USART_COMMAND, 0x00, 0x35, USART_COMMAND, 0x35, true},  // transmitter on
        {USART_COMMAND, 0x35, 0x34, USART_COMMAND, 0x34, false}, // transmitter off
        {USART_COMMAND, 0x35, 0x00, USART_COMMAND, 0x00, false},
        {USART_COMMAND, 0x35, 0x40, USART_MODE, 0x00, false}, // internal reset
        {USART_COMMAND, 0x35, 0x41, USART_MODE, 0x00, false}, // the reset wins over the enable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << int(c.phase) << " byte " << int(c.b));
        UsartRegs r = usart_control({c.phase, c.command}, c.b);
        EXPECT_EQ(r.phase, c.next);
        EXPECT_EQ(r.command, c.next_command);
        EXPECT_EQ(usart_status(r), c.tx_ready ? (USART_TXRDY | USART_TXEMPTY) : 0);
    }
}

TEST(Usart, FourZerosAndAResetReachModeFromEveryPhase) {
    for (UsartPhase p : {USART_MODE, USART_SYNC1, USART_SYNC2, USART_COMMAND}) {
        SCOPED_TRACE(int(p));
        UsartRegs r{p, 0x35};
        for (uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x40})
            r = usart_control(r, b);
        EXPECT_EQ(r.phase, USART_MODE);
    }
}

TEST(Pit, ControlWordsAndCountBytes) {
    struct Case {
        uint8_t control;           // for the counter, written first
        std::vector<uint8_t> data; // then these to its data port
        uint16_t count;            // from 1234h, written low then high, before
        bool high_next;
    } cases[] = {
        {0x30, {0xEF, 0x41}, 0x41EF, false}, // low then high
        {0x30, {0xEF}, 0x1234, true},        // takes effect with its high byte
        {0x30, {0xEF, 0x41, 0x05}, 0x41EF, true},
        {0x10, {0x05}, 0x0005, false},       // low byte alone
        {0x20, {0x05}, 0x0500, false},       // high byte alone
        {0x00, {0x05, 0x06}, 0x0605, false}, // a latch command leaves the access mode
        {0xB6, {0x04, 0x00}, 0x0004, false}, // counter 2's square wave: the same access
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.control));
        PitCounter k{PIT_LOW_HIGH, false, 0, 0x1234};
        k = pit_control(k, c.control);
        for (uint8_t b : c.data)
            k = pit_load(k, b);
        EXPECT_EQ(k.count, c.count);
        EXPECT_EQ(k.high_next, c.high_next);
    }
}

TEST(Pit, ANewControlWordRestartsTheByteOrder) {
    PitCounter k = pit_load(pit_control({}, 0x30), 0xEF); // a low byte waits for its high byte
    k = pit_control(k, 0x30);
    k = pit_load(pit_load(k, 0x10), 0x00);
    EXPECT_EQ(k.count, 0x0010);
}

TEST(PortBus, PortsWithoutAReaderReadFFh) {
    port_reset();
    port_out(PORT_PIT_CTRL, 0x30);
    port_out(PORT_PIT_CNT0, 0xEF);
    port_out(PORT_PIT_CNT0, 0x41);
    port_out(PORT_PIC_MASK, 0x41);
    for (uint16_t port :
         {uint16_t{0x31}, PORT_PIC_CMD, PORT_PIT_CNT0, PORT_PIT_CTRL, PORT_USART_DATA, PORT_MPU_STAT})
        EXPECT_EQ(port_in(port), 0xFF) << std::hex << port;
    EXPECT_EQ(port_in(PORT_PIC_MASK), 0x41) << "the mask reads back";
    port_reset();
}

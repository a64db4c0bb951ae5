#include "midi/midi.h"

const char* const midi_if_name[7] = {"NONE",         "RS-232C COM1", "RS-232C COM2", "RS-232C COM3",
                                     "RS-232C COM4", "MPU",          "SB MIDI"};
int16_t midi_if_type = 0;
void (*midi_out_hook)(uint8_t b) = null_out;
uint16_t midi_run_status = 0;

void midi_set_wire_options(const char*, const char*) {}
int16_t midi_open(int16_t, int16_t) {
    return -1;
}
void midi_out(uint8_t) {}
void midi_send(uint8_t, uint8_t, uint8_t) {}
void midi_send_block(uint8_t, uint8_t, const uint8_t*) {}
int16_t rs_open(int16_t) {
    return 1;
}
void rs_out(uint8_t) {}
int16_t mpu_open(int16_t) {
    return 1;
}
void mpu_out(uint8_t) {}
int16_t sb_open(int16_t) {
    return 0;
}
void sb_out(uint8_t) {}
void null_out(uint8_t) {}

#include "midi/clock.h"

uint16_t clk_count = 0;
uint32_t clk_step = 0;
int32_t clk_acc = 0;
std::atomic<uint32_t> clk_ticks{0};
uint16_t clk_running = 0;
uint16_t clk_busy = 0;
uint16_t clk_division = CLK_DIVISION_DEFAULT;
std::atomic<uint16_t> clk_song_tempo{120};
std::atomic<int16_t> clk_tempo_offset{0};
uint16_t clk_f8_div = 4;
uint16_t clk_f8_cnt = 4;
uint16_t clk_f8_on = 1;
port_vector clk_saved_vector = nullptr;

void clk_timer(uint16_t) {}
void clk_reset() {}
void clk_flush() {}
void clk_set_tempo(uint16_t) {}
void clk_set_division(uint16_t) {}
void clk_start() {}
void clk_stop() {}
void clk_isr() {}

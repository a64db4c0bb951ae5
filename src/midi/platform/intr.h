#pragma once
// The processor's side of interrupts: the interrupt flag and vector 08h.
//
// "Interrupts disabled" is one lock shared by the foreground and the timer thread (timer.h). The
// timer thread holds it for each whole run of the handler on vector 08h; the foreground takes it with
// port_cli wherever interrupts are disabled. The lock nests within one thread: an inner
// port_cli/port_sti pair keeps it held, so a sequence wrapped around a call that disables interrupts
// itself stays whole.
//
// The timer reads the vector when its own registers change and before every run: a handler is
// installed before its request is unmasked, as on the PC-98.

#include <cstdint>

// Disables interrupts: takes the interrupt lock (nests within one thread).
void port_cli();
// Enables interrupts: releases one level of the interrupt lock.
void port_sti();

// An interrupt handler as installed on a vector.
using port_vector = void (*)();
// Returns the handler on interrupt vector n (only 08h is modelled; others give nullptr).
port_vector port_get_vector(uint8_t n);
// Puts a handler on interrupt vector n (only 08h is modelled).
void port_set_vector(uint8_t n, port_vector handler);
// The system's own timer handler: the value vector 08h holds before the program installs its own.
void port_system_timer();

// Vector 08h back to the system's own handler (power-on state, with port_reset).
void intr_reset();

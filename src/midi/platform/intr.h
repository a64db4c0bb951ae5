#pragma once
// The processor's side of interrupts: the interrupt flag and vector 08h.
//
// "Interrupts disabled" is one lock shared by the foreground and the timer thread (timer.h). The
// timer thread holds it for each whole run of the handler on vector 08h; the foreground takes it with
// intr_disable (the CPU's cli) wherever interrupts are disabled and gives it back with intr_enable
// (sti). The lock nests within one thread: an inner intr_disable/intr_enable pair keeps it held, so a
// sequence wrapped around a call that disables interrupts itself stays whole.
//
// The timer reads the vector when its own registers change and before every run: a handler is
// installed before its request is unmasked, as on the PC-98.

#include <cstdint>

// Disables interrupts: takes the interrupt lock (nests within one thread).
void intr_disable();
// Enables interrupts: releases one level of the interrupt lock.
void intr_enable();

// The vector of request 0 of the 8259, the timer's interrupt.
constexpr uint8_t INTR_TIMER_VECTOR = 0x08;

// An interrupt handler as installed on a vector.
using intr_vector = void (*)();
// Returns the handler on interrupt vector n (only 08h is modelled; others give nullptr).
intr_vector intr_get_vector(uint8_t n);
// Puts a handler on interrupt vector n (only 08h is modelled).
void intr_set_vector(uint8_t n, intr_vector handler);
// The system's own timer handler: the value vector 08h holds before the program installs its own.
void intr_system_timer();

// Vector 08h back to the system's own handler (power-on state, with port_reset).
void intr_reset();

#pragma once
// The wire's notices (wire_notice in wire.h hands them out): what a sink has to tell the user while
// the program goes on, from any thread.

#include <cstddef>
#include <cstdint>
#include <string>

// Makes text the latest notice.
void notice_post(const std::string& text);
// Copies the latest notice into text ("" when none); returns a number that changes with each notice.
uint32_t notice_read(char* text, size_t size);

#include "screen/platform/console.h"

#include <cstdarg>
#include <cstdio>

int con_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vprintf(fmt, ap);
    va_end(ap);
    return n;
}

void con_puts(const char* text) { std::fputs(text, stdout); }

#include "dos/dir.h"

int16_t dos_findfirst(const char*, uint8_t, DosDirEntry*) {
    return -1;
}
int16_t dos_findnext(DosDirEntry*) {
    return -1;
}

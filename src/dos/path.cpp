#include "dos/path.h"

int16_t dos_path_split(const char*, DosPathParts* parts) {
    *parts = DosPathParts{};
    return -1;
}
int16_t dos_path_merge(char* out, size_t, const char*, const char*, const char*, const char*) {
    out[0] = 0;
    return -1;
}
int16_t dos_is_mid_name(const char*) {
    return 0;
}

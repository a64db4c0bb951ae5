#include "screen/filesel.h"

static char current_path[1] = "";
const char* file_path() {
    return current_path;
}
int16_t file_merge(const char*) {
    return 0;
}
int16_t file_next_mid(const char*, DosDirEntry*, int16_t* state) {
    return *state = -1;
}
int16_t file_select(const char*) {
    return 1;
}
void file_path_reset() {}

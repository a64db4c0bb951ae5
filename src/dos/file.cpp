#include "dos/file.h"

DosFile* dos_fopen_read(const char*) {
    return nullptr;
}
DosFile* dos_fcreate(const char*) {
    return nullptr;
}
int dos_fgetc(DosFile*) {
    return DOS_EOF;
}
int dos_fungetc(int, DosFile*) {
    return DOS_EOF;
}
int dos_fputc(int, DosFile*) {
    return DOS_EOF;
}
int32_t dos_ftell(DosFile*) {
    return -1;
}
int16_t dos_fseek(DosFile*, int32_t, int16_t) {
    return -1;
}
int16_t dos_fclose(DosFile*) {
    return -1;
}
void dos_file_fail_write_after(uint32_t) {}

// Entry point of the zkt binary: all of the program lives in the library.
#include "frame/frame.h"

int main(int argc, char** argv) { return zkt_main(argc, argv); }

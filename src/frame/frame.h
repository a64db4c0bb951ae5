#pragma once
// Program frame: start-up, command line, main menu and shutdown.

// The banner line shown on standard output at start-up and on every title bar.
extern const char zkt_banner[];

// Runs the whole program; returns the process exit status.
int zkt_main(int argc, char** argv);

#pragma once

// The program's entry point: the splash window, the main window's load, then the event loop.
int RunVelmora(int argc, char** argv);

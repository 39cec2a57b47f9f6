#pragma once

// What every command says of itself: the one version (the project's, set in CMake) and its usage.

// The version, as "1.1.0".
const char* VelmoraVersion();

// Answers --help (the usage) and --version (the command and the version) on standard output; true when the
// arguments asked for either, and the command then ends with success. Read before any window or database opens.
bool AnswerHelpOrVersion(int argc, char** argv, const char* command, const char* usage);

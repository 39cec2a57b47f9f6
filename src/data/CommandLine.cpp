/*
 * Scans a command's arguments from the left and answers the first --help or --version it meets,
 * passing over other arguments.
 */
#include "data/CommandLine.h"

#include <cstdio>
#include <cstring>

const char* VelmoraVersion()
{
    return VELMORA_VERSION;
}

bool AnswerHelpOrVersion(int argc, char** argv, const char* command, const char* usage)
{
    for (int i = 1; i < argc; ++i) {
        // The whole argument must match: --help=x is passed over.
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", command, VelmoraVersion());
            return true;
        }
    }
    return false;
}

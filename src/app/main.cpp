/*
 * Starts the program: a help or version request is answered first and ends with exit code 0;
 * otherwise RunVelmora does the work and its result is the exit code.
 */
#include "app/Splash.h"
#include "data/CommandLine.h"

namespace {

const char kUsage[] = "usage: velmora [--help] [--version]\n"
                      "  keeps a software company's customers and orders; it opens Velmora.connection or\n"
                      "  Velmora.mdb beside the program, or, installed, in ~/.local/share/Velmora\n"
                      "  --help     this text\n"
                      "  --version  the version\n";

} // namespace

int main(int argc, char** argv)
{
    if (AnswerHelpOrVersion(argc, argv, "velmora", kUsage))
        return 0;
    return RunVelmora(argc, argv);
}

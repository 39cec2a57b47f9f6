/*
 * Hands the arguments to RunVelmora and returns its result as exit code.
 */
#include "app/Splash.h"

int main(int argc, char** argv)
{
    return RunVelmora(argc, argv);
}

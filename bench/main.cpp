// velmora-bench: the benchmarks; each subcommand prints its figures as key=value.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmora-bench grid|seed|list ...\n");
        return 2;
    }
    std::fprintf(stderr, "velmora-bench: unknown benchmark %s\n", argv[1]);
    return 2;
}

// A program built with none of the shipped programs' hardening, for the
// hardening check's self-test: it must name every fault of this one.
#include <cstdio>

// A section that is both writable and executable, as self-modifying code
// would need.
asm(".section .wx,\"wx\"\n"
    ".byte 0xc3\n"
    ".text\n");

int main(int argc, char **argv)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s", argc > 0 ? argv[0] : "");
    std::puts(name);
    return 0;
}

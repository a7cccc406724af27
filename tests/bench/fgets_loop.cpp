// The scan floor: reads a file as the engine does (fopen in text mode,
// fgets with 512 bytes, the same msvcrt) and looks at nothing.

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc <= 1)
        return 1;
    FILE* file = fopen(argv[1], "r");
    if (file == nullptr)
        return 1;
    char line[512];
    while (fgets(line, sizeof line, file) != nullptr) {
    }
    fclose(file);
    return 0;
}

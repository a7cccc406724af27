// Windows-side bench runner: starts command lines with CreateProcessA, waits
// for each, and prints its elapsed time (QueryPerformanceCounter, from just
// before CreateProcessA to the end of the wait), its peak working set and
// its exit code. Timing from inside the prefix leaves the cost of starting
// Wine's own loader out of the figures.
//
//   runner.exe ROUNDS MEMORY CMD...
//     ROUNDS  rounds; each runs every CMD once, in forward order in even
//             rounds and in reverse order in odd ones, so that neither
//             command always runs first
//     MEMORY  how the peak working set is read:
//               exit    GetProcessMemoryInfo on the handle after the wait
//               sample  also sampled while the process runs (the largest
//                       reading counts), for runtimes that forget a
//                       process's counters once it has ended
//   Output, one line per run: INDEX SECONDS PEAK_BYTES EXIT_CODE

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static SIZE_T peak_working_set(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters))
        return 0;
    return counters.PeakWorkingSetSize;
}

static int run(const char* command, bool sample, double* seconds, SIZE_T* peak, DWORD* code)
{
    char line[32768];
    snprintf(line, sizeof line, "%s", command);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return 0;
    SIZE_T largest = 0;
    if (sample) {
        // No sleep between readings: a short run may end within a
        // millisecond, and the last reading before the end is the one that
        // counts.
        while (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
            SIZE_T now = peak_working_set(info.hProcess);
            if (now > largest)
                largest = now;
        }
    } else {
        WaitForSingleObject(info.hProcess, INFINITE);
    }
    QueryPerformanceCounter(&end);
    SIZE_T after = peak_working_set(info.hProcess);
    *peak = after > largest ? after : largest;
    GetExitCodeProcess(info.hProcess, code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    *seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
               static_cast<double>(frequency.QuadPart);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: runner.exe ROUNDS exit|sample CMD...\n");
        return 2;
    }
    int rounds = atoi(argv[1]);
    bool sample = strcmp(argv[2], "sample") == 0;
    int commands = argc - 3;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < commands; ++k) {
            int index = round % 2 == 0 ? k : commands - 1 - k;
            double seconds = 0;
            SIZE_T peak = 0;
            DWORD code = 0;
            if (!run(argv[3 + index], sample, &seconds, &peak, &code)) {
                fprintf(stderr, "runner: cannot start %s (error %lu)\n", argv[3 + index],
                        GetLastError());
                return 1;
            }
            printf("%d %.6f %llu %lu\n", index, seconds, static_cast<unsigned long long>(peak),
                   code);
            fflush(stdout);
        }
    }
    return 0;
}

// Shared pieces of the engine's end-to-end tests: each test gets a fresh
// folder for its scripts and trace log, and runs the built Zembra.exe under
// the tracer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive.h"

// The built engine, as Wine names it.
inline std::string engine_path()
{
    return drive::windows_path(ZEMBRA_EXE);
}

// Waits used throughout: generous, since a cold Wine start of a program
// with a console or window takes a few seconds on a loaded machine.
constexpr DWORD kAppear = 15000;
constexpr DWORD kEnd = 15000;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = drive::make_temp_folder("zbe2e");
        ASSERT_FALSE(folder.empty()) << drive::last_error();
        log = folder + "\\trace.log";
    }

    void TearDown() override
    {
        // Whatever a failed test left running must not disturb the next.
        for (const drive::ProcessEntry& e : drive::processes_named("Zembra.exe"))
            drive::kill_pid(e.pid);
        drive::close(&tracer);
        drive::delete_tree(folder);
    }

    // Writes a script (bytes as given) into the test folder; returns its path.
    std::string script(const std::string& name, const std::string& bytes)
    {
        std::string path = folder + "\\" + name;
        EXPECT_TRUE(drive::write_file(path, bytes)) << drive::last_error();
        return path;
    }

    // Starts the engine under the tracer with the given arguments (already
    // quoted as needed, UTF-8) behind argv[0], as the shell starts it: a wide
    // command line and no standard handles (see nul_handles).
    bool run(const std::string& arguments, bool limited = false,
             const std::string& argv0 = "", const std::string& directory = "")
    {
        drive::Start start;
        start.program = program.empty() ? engine_path() : program;
        start.command_line = (argv0.empty() ? drive::quote(engine_path()) : argv0) +
                             (arguments.empty() ? "" : " " + arguments);
        start.limited = limited;
        start.directory = directory;
        start.no_std_handles = !nul_handles;
        start.null_std_handles = nul_handles;
        start.environment = environment;
        drive::Trace trace;
        trace.log_path = log;
        return drive::start_traced(start, trace, &tracer);
    }

    // The pid of the n-th engine process (0: the first) the tracer saw, or 0
    // when none was seen in time: a test must not go on with 0, which the
    // driver's waits take as "any process". The tracer is a program of its
    // own that starts cold before it starts the engine, so each start has
    // the bound: first the tracer's (its log appears before it starts the
    // engine), then the engine's.
    DWORD engine_pid(size_t n = 0)
    {
        DWORD pid = 0;
        if (!drive::wait_until([&] { return drive::file_exists(log); }, kAppear))
            return 0;
        drive::wait_until(
            [&] {
                std::vector<drive::Record> records;
                drive::read_trace(log, &records);
                std::vector<drive::Record> starts = drive::select(records, "start");
                if (starts.size() <= n)
                    return false;
                pid = starts[n].pid;
                return true;
            },
            kAppear);
        return pid;
    }

    // Waits for the tracer (and so every engine copy it saw) to end; returns
    // the first engine's exit code, or -1 with a test failure.
    long finish()
    {
        DWORD code = 0;
        if (!drive::wait_exit(tracer, kEnd, &code)) {
            ADD_FAILURE() << drive::last_error() << "\ntrace:\n" << drive::trace_text(log);
            return -1;
        }
        return static_cast<long>(code);
    }

    // The records of the finished run; calls only those the engine made
    // itself (not the system's own calls inside other functions).
    std::vector<drive::Record> records()
    {
        std::vector<drive::Record> all;
        EXPECT_TRUE(drive::read_trace(log, &all)) << drive::last_error();
        return all;
    }

    std::vector<drive::Record> engine_calls(const std::string& function)
    {
        std::vector<drive::Record> out;
        for (const drive::Record& r : drive::select(records(), "call", function))
            if (r.str("caller") == "Zembra.exe")
                out.push_back(r);
        return out;
    }

    std::string trace() { return drive::trace_text(log); }

    std::string folder;
    std::string log;
    drive::Process tracer;
    // Set before run(): start the engine with NUL as its standard handles
    // (inherited, as from a console program) instead of none at all.
    bool nul_handles = false;
    // Set before run(): the program file to start instead of the built engine.
    std::string program;
    // Set before run(): more environment for the tracer (ZBTRACE_DELAY...).
    std::vector<std::string> environment;
};

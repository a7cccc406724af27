// Checks at the same time, each with a state of its own (zb_checker), must
// give what the same checks give one after another: nothing of one check
// may live where another can reach it. Every file under the folders named
// on the command line is checked alone first; then four threads check them
// all again, each in another order, and every report is compared with the
// first, field by field and finding by finding.
//   checker_reentrant_tests FOLDER...

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

#include "check.h"

namespace {

struct script {
    std::string name;
    std::string bytes;
};

std::vector<script> read_folder(const std::string& folder)
{
    std::vector<script> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return found;
    while (dirent* e = readdir(dir)) {
        std::string path = folder + "/" + e->d_name;
        FILE* f = fopen(path.c_str(), "rb");
        if (f == nullptr || e->d_name[0] == '.') {
            if (f != nullptr)
                fclose(f);
            continue;
        }
        script s{e->d_name, ""};
        char buffer[65536];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            s.bytes.append(buffer, n);
        fclose(f);
        found.push_back(s);
    }
    closedir(dir);
    return found;
}

// Everything a report holds, as bytes: the findings are plain data,
// cleared before they are filled.
std::string report_bytes(const zb_report* r)
{
    std::string out(reinterpret_cast<const char*>(&r->plan), sizeof r->plan);
    const zb_u64 counts[] = {r->count, r->warnings, r->omitted, r->suppressed,
                             static_cast<zb_u64>(r->out_of_memory), static_cast<zb_u64>(r->read_error)};
    out.append(reinterpret_cast<const char*>(counts), sizeof counts);
    out.append(reinterpret_cast<const char*>(r->omitted_codes), sizeof r->omitted_codes);
    out.append(reinterpret_cast<const char*>(r->diagnostics), r->count * sizeof *r->diagnostics);
    return out;
}

std::string check_once(zb_checker* checker, const script& s)
{
    zb_report report;
    // An odd name's extension check too, as the command line gives it.
    zb_check_with(checker, reinterpret_cast<const unsigned char*>(s.bytes.data()), s.bytes.size(),
                  s.name.c_str(), 0, &report);
    std::string bytes = report_bytes(&report);
    zb_report_free(&report);
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<script> scripts;
    for (int i = 1; i < argc; ++i)
        for (const script& s : read_folder(argv[i]))
            scripts.push_back(s);
    // A long script too, so that checks overlap for longer than a line.
    std::string lines;
    for (int i = 0; lines.size() < 300000; ++i)
        lines += i % 3 ? "func Console and some words of prose\n" : "func window.new Titel = \"caf\xc3\xa9\"\r\n";
    scripts.push_back({"long.zb", lines});
    if (scripts.size() < 20) {
        fprintf(stderr, "FAIL: only %zu scripts found in the folders given\n", scripts.size());
        return 1;
    }

    std::vector<std::string> alone;
    zb_checker* checker = zb_checker_new();
    if (checker == nullptr) {
        fprintf(stderr, "FAIL: no memory for a check\n");
        return 1;
    }
    for (const script& s : scripts)
        alone.push_back(check_once(checker, s));
    zb_checker_free(checker);

    const int threads = 4, rounds = 5;
    std::atomic<int> failures{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            zb_checker* own = zb_checker_new();
            if (own == nullptr) {
                ++failures;
                return;
            }
            size_t n = scripts.size();
            for (int round = 0; round < rounds; ++round) {
                for (size_t k = 0; k < n; ++k) {
                    // Each thread its own order, so that different scripts overlap.
                    size_t i = (k * (2 * t + 1) + t * 7 + round) % n;
                    if (check_once(own, scripts[i]) != alone[i] && failures++ < 10)
                        fprintf(stderr, "FAIL: %s checked beside other checks gives another report\n",
                                scripts[i].name.c_str());
                }
            }
            zb_checker_free(own);
        });
    }
    for (std::thread& t : running)
        t.join();
    printf("checker: %zu scripts checked by %d threads at once, %d reports differ\n", scripts.size(), threads,
           failures.load());
    return failures == 0 ? 0 : 1;
}

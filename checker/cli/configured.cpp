/*
 * Settles which configuration governs a script and combines it with the command line.
 * configs_start must run first, since config_of relies on the line pointer and the --config file
 * it stores in run_configs. What config_of returns points into that struct, or is null, which
 * configure_report and left_alone both accept. In those two, ignored codes of both sources add up,
 * while a selection or severity from the command line replaces the configuration's.
 */
#include "configured.h"

#include <cstdio>

#include "codes.h"
#include "suppress.h"

namespace {

void say_broken(const zb_config& c)
{
    // Output already buffered goes out before the message, so the two keep their order.
    fflush(stdout);
    (void)fprintf(stderr, "zbcheck: %s\n", zb_config_message(c).c_str());
}

}  // namespace

bool configs_start(run_configs* r, const command_line* line)
{
    r->line = line;
    if (line->config_file == nullptr)
        return true;
    // Absolute, as a found one is: SARIF's justifications name it so.
    if (zb_config_read(zb_config_absolute(line->config_file), &r->given))
        return true;
    say_broken(r->given);
    return false;
}

const zb_config* config_of(run_configs* r, const char* path, int* broken)
{
    *broken = 0;
    if (r->line->no_config)
        return nullptr;
    if (r->line->config_file != nullptr)
        return &r->given;
    std::string file = zb_config_find(path != nullptr ? path : "-", &r->folders);
    if (file.empty())
        return nullptr;
    auto known = r->files.find(file);
    if (known == r->files.end()) {
        // Stored before it is read, so a broken file stays in the map too and later scripts find
        // it without a second message.
        known = r->files.emplace(file, zb_config()).first;
        if (!zb_config_read(file, &known->second))
            say_broken(known->second);
    }
    *broken = known->second.broken;
    return *broken ? nullptr : &known->second;
}

void configure_report(zb_report* report, const command_line* line, const zb_config* c)
{
    zb_report_ignore_as(report, line->opt.ignore, ZB_SILENCED_BY_RUN);
    if (c != nullptr)
        zb_report_ignore_as(report, c->ignore.data(), ZB_SILENCED_BY_CONFIG);
    const int* select = line->has_select ? line->select : c != nullptr ? c->select.data() : nullptr;
    // Severity 0 counts as given; only a negative one falls back.
    int lowest = line->severity >= 0 ? line->severity : c != nullptr ? c->severity : -1;
    zb_report_select(report, select, lowest);
}

std::vector<int> left_alone(const command_line* line, const zb_config* c)
{
    std::vector<int> codes;
    for (const int* p = line->opt.ignore; *p != 0; ++p)
        codes.push_back(*p);
    for (size_t i = 0; c != nullptr && c->ignore[i] != 0; ++i)
        codes.push_back(c->ignore[i]);
    const int* select = line->has_select ? line->select : c != nullptr ? c->select.data() : nullptr;
    // An empty selection adds nothing; with codes 1 to 4 and a selection of 2, this adds 1, 3 and
    // 4.
    for (int code = 1; select != nullptr && *select != 0 && code <= zb_last_code(); ++code) {
        bool chosen = false;
        for (const int* p = select; *p != 0; ++p)
            chosen |= *p == code;
        if (!chosen)
            codes.push_back(code);
    }
    codes.push_back(0);
    return codes;
}

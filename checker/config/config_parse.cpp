// Reading a configuration file (config.h): every line is a key=value, a
// comment or blank; anything else is an error that names its line, never a
// default taken in silence.
#include "config.h"

#include <cstdio>

#include "check.h"
#include "suppress.h"


namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& s)
{
    size_t from = 0, to = s.size();
    while (from < to && blank(s[from]))
        ++from;
    while (to > from && blank(s[to - 1]))
        --to;
    return s.substr(from, to - from);
}

// Always returns false, so that a caller can record the error and give up in one return statement.
// Codes taken from earlier lines are dropped as well.
bool broken(zb_config* c, unsigned line, const std::string& what)
{
    c->broken = 1;
    c->error_line = line;
    c->error = what;
    // Nothing of a broken file applies: the lists stay empty and ended.
    c->ignore.assign(1, 0);
    c->ignore_line.clear();
    c->select.assign(1, 0);
    c->has_ignore = c->has_select = 0;
    c->severity = -1;
    return false;
}

// "ZB014,ZB015" (blanks allowed around each) into codes; false, with the
// error, at a name that is no code.
bool code_list(zb_config* c, unsigned line, const std::string& key, const std::string& value,
               std::vector<int>* codes, std::vector<unsigned>* lines)
{
    if (value.empty())
        return broken(c, line, key + "= names no code (write " + key + "=ZB014,ZB015)");
    size_t from = 0;
    for (;;) {
        // Each turn takes the text up to the next comma, or the rest. A trailing comma, as in
        // "ZB014,", leaves an empty last name, which is an error.
        size_t comma = value.find(',', from);
        std::string name = trimmed(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        // 0 means no such code. It could not be kept in the list anyway, where it marks the end.
        int code = zb_code_named(name.data(), name.size());
        if (code == 0) {
            std::string what = key;
            if (name.empty())
                what += "= has an empty name in its list";
            else
                what = "\"" + name + "\" in " + what + "= is no zbcheck code";  // NOLINT(performance-inefficient-string-concatenation): once, for the error
            return broken(c, line, what);
        }
        codes->push_back(code);
        // One line number goes in for each code, so that ignore_line[i] belongs to ignore[i]. The
        // closing 0 of ignore has no line.
        if (lines != nullptr)
            lines->push_back(line);
        if (comma == std::string::npos)
            return true;
        from = comma + 1;
    }
}

}  // namespace

// Neither path nor text may refer to a string inside *out, since the reset empties those before
// they are used. Settings are stored as the lines are read, and a later error takes them all back
// through broken.
bool zb_config_parse(const std::string& path, const std::string& text, zb_config* out)
{
    *out = zb_config();
    out->path = path;
    // The default lists hold a closing 0. Codes added behind it would never be seen, so it goes
    // now and is put back once all lines are read.
    out->ignore.clear();
    out->select.clear();
    if (text.find('\0') != std::string::npos)
        return broken(out, 0, "the file holds NUL bytes (saved as UTF-16?): save it as UTF-8 or ASCII");
    size_t at = text.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;  // Notepad's byte order mark
    unsigned line = 0;
    while (at < text.size()) {
        ++line;
        // The last line needs no line feed, and a final one does not start another line.
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string content = text.substr(at, end - at);
        at = end + 1;
        // The carriage return of a CRLF ending is not blank to trimmed; left in, it would make
        // "severity=note" an unknown severity.
        if (!content.empty() && content.back() == '\r')
            content.pop_back();
        // There is no quoting: a # anywhere in the line starts a comment, also after a value.
        size_t hash = content.find('#');
        if (hash != std::string::npos)
            content.erase(hash);
        content = trimmed(content);
        if (content.empty())
            continue;
        // The first = divides the line, so any further one belongs to the value. Keys and values
        // are matched with their letter case.
        size_t equals = content.find('=');
        if (equals == std::string::npos)
            return broken(out, line, "\"" + content + "\" is not key=value");
        std::string key = trimmed(content.substr(0, equals));
        std::string value = trimmed(content.substr(equals + 1));
        if (key == "ignore") {
            // A repeated ignore or select adds to its list, while a repeated severity replaces the
            // one before.
            out->has_ignore = 1;
            if (!code_list(out, line, key, value, &out->ignore, &out->ignore_line))
                return false;
        } else if (key == "select") {
            out->has_select = 1;
            if (!code_list(out, line, key, value, &out->select, nullptr))
                return false;
        } else if (key == "severity") {
            if (value == "warning")
                out->severity = ZB_WARNING;
            else if (value == "note")
                out->severity = ZB_NOTE;
            else
                return broken(out, line, "severity= is \"warning\" or \"note\", not \"" + value + "\"");
        } else {
            return broken(out, line,
                          "unknown key \"" + key + "\" (the keys are ignore, select and severity)");
        }
    }
    // Needed even when no code was named: readers of the lists stop at the 0.
    out->ignore.push_back(0);
    out->select.push_back(0);
    return true;
}

std::string zb_config_message(const zb_config& c)
{
    // Lines count from 1, so 0 is free to mean the file as a whole.
    if (c.error_line == 0)
        return c.path + ": " + c.error;
    char line[16];
    (void)snprintf(line, sizeof line, "%u", c.error_line);
    return c.path + ":" + line + ": " + c.error;
}

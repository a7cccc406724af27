// The language server's configuration (lsp_config.h).
#include "lsp_config.h"

#include "check.h"
#include "suppress.h"

using json = nlohmann::json;

namespace {

// A list of codes as an array of names or one comma-separated string.
bool codes_of(const json& v, const char* key, std::vector<int>* out, std::string* error)
{
    std::vector<std::string> names;
    if (v.is_string()) {
        const std::string& text = v.get_ref<const std::string&>();
        size_t from = 0;
        size_t comma = 0;
        // Each pass takes the text up to the next comma and the rest is added after the loop:
        // "ZB014, ZB015" gives "ZB014" and " ZB015", whose space is trimmed further down. A text
        // without a comma gives one name, so "" gives one empty name.
        while ((comma = text.find(',', from)) != std::string::npos) {
            names.push_back(text.substr(from, comma - from));
            from = comma + 1;
        }
        names.push_back(text.substr(from));
    } else if (v.is_array()) {
        for (const json& e : v) {
            if (!e.is_string()) {
                *error = std::string("the editor's setting ") + key + " is a list of codes such as \"ZB014\"";
                return false;
            }
            names.push_back(e.get<std::string>());
        }
    } else {
        *error = std::string("the editor's setting ") + key + " is a list of codes such as \"ZB014\"";
        return false;
    }
    out->clear();
    for (std::string name : names) {
        while (!name.empty() && name.front() == ' ')
            name.erase(0, 1);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        // Only a setting that is blank as a whole passes as an empty list. The empty name after
        // the comma in "ZB014," is looked up like any other, since names then holds two.
        if (name.empty() && v.is_string() && names.size() == 1)
            continue;  // "": no code
        int code = zb_code_named(name.data(), name.size());
        if (code == 0) {
            *error = std::string("the editor's setting ") + key + " names \"" + name + "\", which is no zbcheck code";
            return false;
        }
        out->push_back(code);
    }
    // The lists of lsp_choice are zero-ended, so an empty setting becomes {0}, the same as the
    // default.
    out->push_back(0);
    return true;
}

}  // namespace

bool lsp_settings_read(const json& value, lsp_configs* c, std::string* error)
{
    const json* v = &value;
    // Goes down one level for each section found, in this order, so that {"zembra": {"checker":
    // {...}}}, {"checker": {...}} and the bare settings all end at the same object.
    for (const char* section : {"zembra", "checker"})
        if (v->is_object() && v->contains(section) && (*v)[section].is_object())
            v = &(*v)[section];
    // Filled apart from c, so that an error return leaves the earlier settings whole. A key that
    // is missing or null gets the default here, not its earlier value.
    lsp_choice editor;
    if (v->is_object()) {
        auto ignore = v->find("ignore");
        auto select = v->find("select");
        auto severity = v->find("severity");
        if (ignore != v->end() && !ignore->is_null() && !codes_of(*ignore, "ignore", &editor.ignore, error))
            return false;
        if (select != v->end() && !select->is_null() && !codes_of(*select, "select", &editor.select, error))
            return false;
        // An empty string counts as not set and leaves severity at -1.
        if (severity != v->end() && !severity->is_null()) {
            if (*severity == "warning") {
                editor.severity = ZB_WARNING;
            } else if (*severity == "note") {
                editor.severity = ZB_NOTE;
            } else if (*severity != "") {
                *error = "the editor's setting severity is \"warning\" or \"note\"";
                return false;
            }
        }
    }
    c->editor = editor;
    return true;
}

// The editor's own settings stay. Documents hold copies of their choice, so each needs
// lsp_configure again to see a changed file.
void lsp_configs_forget(lsp_configs* c, bool again)
{
    c->folders.clear();
    c->files.clear();
    if (again)
        c->said.clear();
}

namespace {

// The whole message is the key in said, so a file that breaks in another way, or on another line,
// is told of again.
std::string once(lsp_configs* c, const std::string& what)
{
    if (what.empty() || !c->said.insert(what).second)
        return std::string();
    return "zbcheck: " + what + " (the findings go on without it)";
}

}  // namespace

std::string lsp_configure(lsp_configs* c, lsp_document* d)
{
    std::string broken;
    // The choice is set even when the file is broken, and lsp_check reads it, so this comes before
    // the check.
    d->choice = lsp_choice_for(c, d->path, &broken);
    return once(c, broken);
}

std::string lsp_settings(lsp_configs* c, const json& value)
{
    std::string error;
    if (lsp_settings_read(value, c, &error))
        return std::string();
    return once(c, error);
}

lsp_choice lsp_choice_for(lsp_configs* c, const std::string& path, std::string* broken)
{
    broken->clear();
    lsp_choice choice = c->editor;
    if (path.empty())
        return choice;
    std::string file = zb_config_find(path, &c->folders);
    if (file.empty())
        return choice;
    auto known = c->files.find(file);
    if (known == c->files.end()) {
        // The entry is kept even when the reading fails, so a broken file is not read again for
        // each document; lsp_configs_forget drops it.
        known = c->files.emplace(file, zb_config()).first;
        (void)zb_config_read(file, &known->second);
    }
    const zb_config& f = known->second;
    if (f.broken) {
        *broken = zb_config_message(f);
        return choice;
    }
    // A key of the file replaces the editor's list and is not merged with it: with ZB014 ignored
    // in the editor and ZB015 in the file, only ZB015 is ignored. The has_ignore flag lets an
    // empty list in the file count too.
    if (f.has_ignore)
        choice.ignore = f.ignore;
    if (f.has_select)
        choice.select = f.select;
    if (f.severity >= 0)
        choice.severity = f.severity;
    return choice;
}

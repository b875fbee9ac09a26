/*
 * Edits a flat list of entries that is searched by name: set drops the old entries before it
 * appends one, and get answers the first match.
 */
#include "pipeline/process/environment.h"

#include <algorithm>

extern char** environ;

namespace tolvarin::process {
namespace {

// The "=" must follow the name at once, so "PATH" does not match "PATHEXT=x".
bool names(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

}  // namespace

Environment Environment::current() {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    return Environment(std::move(entries));
}

void Environment::set(std::string_view name, std::string_view value) {
    remove(name);
    std::string entry(name);
    entry += '=';
    entry += value;
    entries_.push_back(std::move(entry));
}

void Environment::remove(std::string_view name) {
    std::erase_if(entries_, [&](const std::string& entry) { return names(entry, name); });
}

void Environment::apply(std::string_view name, const std::optional<std::string>& value) {
    if (value)
        set(name, *value);
    else
        remove(name);
}

std::optional<std::string> Environment::get(std::string_view name) const {
    for (const std::string& entry : entries_) {
        // Everything after the first "=" is the value: "A=b=c" gives "b=c", and "A=" gives an
        // empty string, not nothing.
        if (names(entry, name)) return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

}  // namespace tolvarin::process

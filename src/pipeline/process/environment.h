#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvarin::process {

// A child's environment as "NAME=value" entries, built from ours.
class Environment {
public:
    // A copy of this process's environment at the time of the call.
    static Environment current();
    explicit Environment(std::vector<std::string> entries = {}) : entries_(std::move(entries)) {}

    // Sets `name` to `value`, replacing every earlier entry of that name.
    void set(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    // A value sets the variable, nothing removes it.
    void apply(std::string_view name, const std::optional<std::string>& value);

    std::optional<std::string> get(std::string_view name) const;
    const std::vector<std::string>& entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
};

}  // namespace tolvarin::process

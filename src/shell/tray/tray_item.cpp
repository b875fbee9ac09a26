/*
 * Turns tray menu entries into the text ids their menu items carry, and such ids back into
 * entries. id() and from_id() share the prefixes and the wire words of the kinds, so a change to
 * one side has to be matched on the other. Text that fits no known form yields no item.
 */
#include "shell/tray/tray_item.h"

#include <array>
#include <utility>

namespace tolvarin::shell::tray {

namespace {

constexpr std::string_view kStartInPrefix = "start-in:";
constexpr std::string_view kStartLastPrefix = "start-last:";

// The rest after a start prefix: the kind word, ":", the project name (any
// text, also empty).
std::optional<TrayItem> parse_start_in(std::string_view rest, bool last) {
    // Only the first colon splits, so a rest of "K:a:b" gives the kind word "K" and the project
    // "a:b".
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto kind = parse_recording_type(rest.substr(0, colon));
    if (!kind) return std::nullopt;
    return TrayItem(TrayItem::StartIn{last, *kind, std::string(rest.substr(colon + 1))});
}

}  // namespace

std::string TrayItem::id() const {
    struct Visitor {
        std::string operator()(const Open&) const { return "open"; }
        std::string operator()(const Start&) const { return "start"; }
        std::string operator()(const Stop&) const { return "stop"; }
        std::string operator()(const Quit&) const { return "quit"; }
        std::string operator()(const StartIn& s) const {
            std::string id(s.last ? kStartLastPrefix : kStartInPrefix);
            id += recording_type_wire(s.kind);
            id += ':';
            id += s.project;
            return id;
        }
    };
    return std::visit(Visitor{}, value);
}

std::optional<TrayItem> TrayItem::from_id(std::string_view id) {
    if (id.starts_with(kStartInPrefix)) return parse_start_in(id.substr(kStartInPrefix.size()), false);
    if (id.starts_with(kStartLastPrefix)) return parse_start_in(id.substr(kStartLastPrefix.size()), true);
    // Comparing against each item's own id() keeps the four words in one place; the match is
    // exact, so "Open" gives none.
    for (TrayItem plain : std::array<TrayItem, 4>{Open{}, Start{}, Stop{}, Quit{}}) {
        if (plain.id() == id) return plain;
    }
    return std::nullopt;
}

std::string_view kind_label(RecordingType kind) {
    switch (kind) {
        case RecordingType::Meeting:
            return "Meeting";
        case RecordingType::Brainstorm:
            return "Brainstorm";
        case RecordingType::Prompt:
            return "Prompt";
    }
    // Reached only by a value that is none of the enumerators.
    return "Meeting";
}

}  // namespace tolvarin::shell::tray

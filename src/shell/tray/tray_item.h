#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/settings/recording_type.h"

namespace tolvarin::shell::tray {

// What one entry of the tray menu does. Its id is the menu item's id; the
// application menu's ids never parse as one, so each handler can ignore the
// other's events.
struct TrayItem {
    struct Open {
        friend bool operator==(const Open&, const Open&) = default;
    };
    // Into the remembered project with the remembered kind.
    struct Start {
        friend bool operator==(const Start&, const Start&) = default;
    };
    struct Stop {
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    // Into `project` with `kind`; `last` marks a project's "Last: " entry,
    // which only changes the id.
    struct StartIn {
        bool last = false;
        RecordingType kind = RecordingType::Meeting;
        std::string project;
        friend bool operator==(const StartIn&, const StartIn&) = default;
    };
    // Stops a running recording, then ends the program.
    struct Quit {
        friend bool operator==(const Quit&, const Quit&) = default;
    };

    using Value = std::variant<Open, Start, Stop, StartIn, Quit>;

    template <class T>
        requires std::is_constructible_v<Value, T&&>
    TrayItem(T&& item) : value(std::forward<T>(item)) {}

    // "open", "start", "stop", "quit", or "start-in:" / "start-last:", the
    // lower-case kind word, ":" and the project name. Names are not escaped:
    // a project name never holds ":".
    std::string id() const;
    // The item of an id; none for any other text.
    static std::optional<TrayItem> from_id(std::string_view id);

    Value value;

    friend bool operator==(const TrayItem&, const TrayItem&) = default;
};

// "Meeting", "Brainstorm", "Prompt": the kind as the menus show it.
std::string_view kind_label(RecordingType kind);

}  // namespace tolvarin::shell::tray

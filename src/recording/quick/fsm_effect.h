#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/settings/recording_type.h"
#include "recording/quick/one_of.h"

namespace tolvarin::quick {

// What the controller has to do after a step. Converts implicitly from each
// of its alternatives.
struct FsmEffect {
    struct ShowPopup {
        friend bool operator==(const ShowPopup&, const ShowPopup&) = default;
    };
    struct HidePopup {
        friend bool operator==(const HidePopup&, const HidePopup&) = default;
    };
    // Ask the core for a recording into `project` with `kind`; without a
    // project, into the remembered project with the remembered kind, and
    // `kind` is not used.
    struct Start {
        std::optional<std::string> project;
        RecordingType kind = RecordingType::Meeting;
        friend bool operator==(const Start&, const Start&) = default;
    };
    // Ask the core to stop the running recording.
    struct Stop {
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    struct ShowPill {
        friend bool operator==(const ShowPill&, const ShowPill&) = default;
    };
    struct HidePill {
        friend bool operator==(const HidePill&, const HidePill&) = default;
    };

    using Value = std::variant<ShowPopup, HidePopup, Start, Stop, ShowPill, HidePill>;

    template <OneOf<Value> E>
    FsmEffect(E&& effect) : value(std::forward<E>(effect)) {}

    Value value;

    friend bool operator==(const FsmEffect&, const FsmEffect&) = default;
};

}  // namespace tolvarin::quick

#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/settings/recording_type.h"
#include "recording/quick/one_of.h"

namespace tolvarin::quick {

// Something that happened to the quick-record flow. Converts implicitly from
// each of its alternatives: `controller.dispatch_inner(FsmEvent::Toggle{})`.
struct FsmEvent {
    // The quick-start global shortcut.
    struct Toggle {
        friend bool operator==(const Toggle&, const Toggle&) = default;
    };
    // The hot corner fired.
    struct HotCorner {
        friend bool operator==(const HotCorner&, const HotCorner&) = default;
    };
    // A start item of the tray: into `project` with `kind`, or, without a
    // project, into the remembered project and kind.
    struct StartRequested {
        std::optional<std::string> project;
        RecordingType kind = RecordingType::Meeting;
        friend bool operator==(const StartRequested&, const StartRequested&) = default;
    };
    // The stop item of the tray.
    struct StopRequested {
        friend bool operator==(const StopRequested&, const StopRequested&) = default;
    };
    // The popup's start button.
    struct Submit {
        std::string project;
        RecordingType kind = RecordingType::Meeting;
        friend bool operator==(const Submit&, const Submit&) = default;
    };
    // The popup's cancel, or the popup losing focus.
    struct Cancel {
        friend bool operator==(const Cancel&, const Cancel&) = default;
    };
    // The pill's stop button.
    struct PillStop {
        friend bool operator==(const PillStop&, const PillStop&) = default;
    };
    // The controller carried out a start; `ok` when the core's start succeeded.
    struct Started {
        bool ok = false;
        friend bool operator==(const Started&, const Started&) = default;
    };
    // The controller carried out a stop.
    struct Stopped {
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    // A recorder status report; `recording` when the recorder runs.
    struct Observed {
        bool recording = false;
        friend bool operator==(const Observed&, const Observed&) = default;
    };

    // The order of the alternatives is fixed (it is the tag).
    using Value = std::variant<Toggle, HotCorner, StartRequested, StopRequested, Submit, Cancel, PillStop, Started,
                               Stopped, Observed>;

    template <OneOf<Value> E>
    FsmEvent(E&& event) : value(std::forward<E>(event)) {}

    Value value;

    friend bool operator==(const FsmEvent&, const FsmEvent&) = default;
};

}  // namespace tolvarin::quick

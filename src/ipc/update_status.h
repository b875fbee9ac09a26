/*
 * Describes how far the updater has got and gives its states and members their names on the wire.
 * The two tables take a std::type_identity tag, so argument-dependent lookup can reach them by
 * type alone.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/wire_fields.h"

namespace tolvarin::ipc {

enum class UpdateState { Idle, Checking, UpToDate, Available, Downloading, Ready, Failed };

// The count is part of the type: a new state needs a row and a larger number together, or the
// table fails to compile or ends in an empty row.
constexpr auto wire_variants(std::type_identity<UpdateState>) {
    return std::array<json::Variant<UpdateState>, 7>{{
        {UpdateState::Idle, "idle"},
        {UpdateState::Checking, "checking"},
        {UpdateState::UpToDate, "upToDate"},
        {UpdateState::Available, "available"},
        {UpdateState::Downloading, "downloading"},
        {UpdateState::Ready, "ready"},
        {UpdateState::Failed, "failed"},
    }};
}

// What the About pane shows; also the payload of the update event.
struct UpdateStatus {
    std::string current;
    UpdateState state = UpdateState::Idle;
    std::optional<std::string> version;
    // Starts again from zero with each download; a later check leaves it as it was.
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    std::optional<std::string> error;
    friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

constexpr auto wire_fields(std::type_identity<UpdateStatus>) {
    return std::tuple{
        json::field("current", &UpdateStatus::current),
        json::field("state", &UpdateStatus::state),
        json::field("version", &UpdateStatus::version),
        json::field("received", &UpdateStatus::received),
        json::field("total", &UpdateStatus::total),
        json::field("error", &UpdateStatus::error),
    };
}

}  // namespace tolvarin::ipc

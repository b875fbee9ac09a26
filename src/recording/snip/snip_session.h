#pragma once

#include <cstdint>
#include <filesystem>

#include "core/json/json.h"
#include "core/json/wire_fields.h"

namespace tolvarin::snip {

// What the overlay shows: the session it answers to and the frozen image.
struct SnipSession {
    std::uint32_t id = 0;
    std::filesystem::path path;

    friend bool operator==(const SnipSession&, const SnipSession&) = default;
};

constexpr auto wire_fields(std::type_identity<SnipSession>) {
    return std::tuple{
        json::field("id", &SnipSession::id),
        json::field("path", &SnipSession::path),
    };
}

// {"id", "path"}
json::Json to_json(const SnipSession& session);

}  // namespace tolvarin::snip

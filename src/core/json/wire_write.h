#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/json/wire_fields.h"
#include "core/json/writer.h"

namespace tolvarin::json {

// The failure of a write or a read, with the JSON layer's own message. It
// is not an AppError: the front-end receives it as the IPC layer's text.
struct JsonError {
    std::string message;
    friend bool operator==(const JsonError&, const JsonError&) = default;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

template <class T>
void write_value(Writer& w, const T& value);

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
}  // namespace detail

template <class T>
void write_value(Writer& w, const T& value) {
    if constexpr (std::is_same_v<T, std::monostate>) {
        w.null();  // the answer of a command that returns nothing
    } else if constexpr (std::is_same_v<T, bool>) {
        w.boolean(value);
    } else if constexpr (std::is_same_v<T, float>) {
        w.f32(value);
    } else if constexpr (std::is_same_v<T, double>) {
        w.f64(value);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        w.unsigned_number(value);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        w.string(value);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        w.path(value);
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value) {
            write_value(w, *value);
        } else {
            w.null();
        }
    } else if constexpr (detail::IsVector<T>::value) {
        w.begin_array();
        for (const auto& element : value) write_value(w, element);
        w.end_array();
    } else if constexpr (WireEnum<T>) {
        w.string(wire_name(value));
    } else if constexpr (WireRecord<T>) {
        w.begin_object();
        for_each_field<T>([&](const auto& f) {
            w.key(f.key);
            write_value(w, value.*(f.member));
        });
        w.end_object();
    } else if constexpr (WireViaRecord<T>) {
        write_value(w, wire_record(value));
    } else {
        static_assert(!sizeof(T), "no wire form for this type");
    }
}

// The compact wire text of a value; fails only for a path that is not UTF-8.
template <class T>
JsonResult<std::string> to_wire(const T& value, Writer::Style style = Writer::Style::Compact) {
    Writer w(style);
    write_value(w, value);
    if (w.failure()) return std::unexpected(JsonError{*w.failure()});
    return w.take();
}

// The pretty form of our side files.
template <class T>
JsonResult<std::string> to_pretty(const T& value) {
    return to_wire(value, Writer::Style::Pretty);
}

}  // namespace tolvarin::json

/*
 * Turns JSON into C++ values, choosing the reader at compile time from the target type. from_wire
 * parses the text and hands the tree to read_value, which calls itself for the content of
 * optionals, the elements of vectors and the members of records. Records and enumerations are
 * driven by the same wire_fields and wire_variants declarations that the writer uses. Errors
 * travel back up as the unexpected side of JsonResult, unchanged, so the message names the
 * innermost problem but not the path to it.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json/json.h"
#include "core/json/wire_fields.h"
#include "core/json/wire_write.h"

namespace tolvarin::json {

// Strict readers: exact enumeration strings, unsigned integers within their
// width without fraction or exponent, every key present unless it is
// nullable or marked omittable; keys a record does not have are ignored.
// Any broken rule fails the whole read with one message.

namespace detail {
// "string \"x\"", "integer `-1`", "map"...: what was found, for messages.
std::string describe_found(const Json& value);
JsonError invalid_type(const Json& found, std::string_view expected);
JsonError invalid_integer(const Json& found, std::string_view expected);
JsonError unknown_variant(std::string_view found, std::string_view expected_list);
JsonError missing_field(std::string_view key);
}  // namespace detail

template <class T>
JsonResult<T> read_value(const Json& json);

template <class T>
JsonResult<T> read_value(const Json& json) {
    // bool has to be tested before the unsigned branch, because std::is_unsigned_v<bool> is true
    // as well.
    if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean()) return std::unexpected(detail::invalid_type(json, "a boolean"));
        return json.get<bool>();
    } else if constexpr (std::is_floating_point_v<T>) {
        // Integers pass too, so 1 reads as 1.0.
        if (!json.is_number()) return std::unexpected(detail::invalid_type(json, "a number"));
        return json.get<T>();
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        constexpr std::string_view name = sizeof(T) == 4 ? "u32" : "u64";
        if (!json.is_number()) return std::unexpected(detail::invalid_type(json, name));
        // The tree keeps non-negative integers as a kind of their own, so this refuses -1, and
        // also 1.0 and 1e3 although their values are whole.
        if (!json.is_number_unsigned()) return std::unexpected(detail::invalid_integer(json, name));
        const auto n = json.get<std::uint64_t>();
        // Checked at full width before the cast: 4294967296 for a 32-bit member is refused here,
        // where the cast alone would turn it into 0. For a 64-bit member the test cannot be true.
        if (n > std::numeric_limits<T>::max()) return std::unexpected(detail::invalid_integer(json, name));
        return static_cast<T>(n);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!json.is_string()) return std::unexpected(detail::invalid_type(json, "a string"));
        return json.get<std::string>();
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        if (!json.is_string()) return std::unexpected(detail::invalid_type(json, "a string"));
        return std::filesystem::path(json.get<std::string>());
    } else if constexpr (detail::IsOptional<T>::value) {
        // null is settled before the inner reader runs, since that reader would refuse it for a
        // type such as bool or string.
        if (json.is_null()) return T{};
        auto inner = read_value<typename T::value_type>(json);
        if (!inner) return std::unexpected(std::move(inner).error());
        return T{std::move(*inner)};
    } else if constexpr (detail::IsVector<T>::value) {
        if (!json.is_array()) return std::unexpected(detail::invalid_type(json, "a sequence"));
        T out;
        out.reserve(json.size());
        for (const Json& element : json) {
            auto item = read_value<typename T::value_type>(element);
            // The first bad element fails the whole list; the elements read so far are dropped
            // with out.
            if (!item) return std::unexpected(std::move(item).error());
            out.push_back(std::move(*item));
        }
        return out;
    } else if constexpr (WireEnum<T>) {
        if (!json.is_string()) return std::unexpected(detail::invalid_type(json, "a variant string"));
        const auto& text = json.get_ref<const std::string&>();
        if (auto value = wire_parse<T>(text)) return *value;
        // The list of accepted strings is built only on failure, in declaration order, each in
        // backquotes and parted by ", ".
        std::string expected;
        for (const auto& v : wire_variants(std::type_identity<T>{})) {
            if (!expected.empty()) expected += ", ";
            expected += '`';
            expected += v.wire;
            expected += '`';
        }
        return std::unexpected(detail::unknown_variant(text, expected));
    } else if constexpr (WireRecord<T>) {
        if (!json.is_object()) return std::unexpected(detail::invalid_type(json, "a map"));
        // Value-initialized, so a member whose key is absent keeps its default member initializer.
        // T must therefore be default-constructible.
        T out{};
        std::optional<JsonError> error;
        for_each_field<T>([&](const auto& f) {
            // for_each_field cannot be stopped early, so after a failure the remaining calls
            // return at once. The error reported is thus the first one in wire order, whatever the
            // order of keys in the JSON.
            if (error) return;
            using Member = typename std::remove_cvref_t<decltype(f)>::type;
            const auto it = json.find(f.key);
            if (it == json.end()) {
                // An absent nullable member is left at the record's default, not set to null.
                // Omittable excuses only a missing key: an explicit null still goes to the
                // member's reader, and a plain bool or string refuses it.
                if constexpr (!detail::IsOptional<Member>::value) {
                    if (!(f.flags & kOmittable)) error = detail::missing_field(f.key);
                }
                return;
            }
            auto member = read_value<Member>(*it);
            if (!member) {
                error = std::move(member).error();
                return;
            }
            // Written only after a successful read; out leaves the function only when no field
            // failed.
            out.*(f.member) = std::move(*member);
        });
        if (error) return std::unexpected(std::move(*error));
        return out;
    } else {
        static_assert(!sizeof(T), "no reader for this type");
    }
}

// Reads a value from JSON text; the text passes the one parsing entry
// (depth, NUL bytes and repeated keys are refused there).
template <class T>
JsonResult<T> from_wire(std::string_view text) {
    auto value = parse(text);
    // The parser's own reason is not passed on; every refusal by parse gives this one message.
    if (!value) return std::unexpected(JsonError{"invalid JSON text"});
    return read_value<T>(*value);
}

}  // namespace tolvarin::json

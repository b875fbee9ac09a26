#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace tolvarin::json {

// One declaration per record gives its JSON writer, its strict reader and its
// type description. A record declares, beside its own definition,
//
//     constexpr auto wire_fields(std::type_identity<HotCornerConfig>) {
//         return std::tuple{json::field("enabled", &HotCornerConfig::enabled), ...};
//     }
//
// with its members in wire order, and an enumeration its strings in variant
// order:
//
//     constexpr auto wire_variants(std::type_identity<Corner>) {
//         return std::array<json::Variant<Corner>, 4>{{{Corner::TopLeft, "top-left"}, ...}};
//     }
//
// Both are found by argument-dependent lookup, so they live in the type's
// own namespace.

// The member may be left out when read; it then keeps the value a
// default-constructed record has. Nullable members may always be left out.
inline constexpr unsigned kOmittable = 1;
// The member is pointer-width on the wire (its C++ type cannot say so, since
// std::size_t and std::uint64_t are one type here).
inline constexpr unsigned kPointerWidth = 2;

template <class Record, class Member>
struct Field {
    using type = Member;
    std::string_view key;
    Member Record::*member;
    unsigned flags = 0;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member, unsigned flags = 0) {
    return {key, member, flags};
}

template <class E>
struct Variant {
    E value;
    std::string_view wire;
};

template <class T>
concept WireRecord = requires { wire_fields(std::type_identity<T>{}); };

template <class T>
concept WireEnum = std::is_enum_v<T> && requires { wire_variants(std::type_identity<T>{}); };

// A type written as another record (the error type is a class with a code
// and a message, written as that pair).
template <class T>
concept WireViaRecord = requires(const T& value) {
    { wire_record(value) } -> WireRecord;
};

template <class T>
concept WireNamed = WireRecord<T> || WireEnum<T> || WireViaRecord<T>;

template <WireEnum E>
constexpr std::string_view wire_name(E value) {
    for (const auto& v : wire_variants(std::type_identity<E>{})) {
        if (v.value == value) return v.wire;
    }
    return wire_variants(std::type_identity<E>{})[0].wire;
}

template <WireEnum E>
constexpr std::optional<E> wire_parse(std::string_view text) {
    for (const auto& v : wire_variants(std::type_identity<E>{})) {
        if (v.wire == text) return v.value;
    }
    return std::nullopt;
}

template <class T, class F>
constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... fields) { (f(fields), ...); }, wire_fields(std::type_identity<T>{}));
}

}  // namespace tolvarin::json

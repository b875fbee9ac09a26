#pragma once

#include <type_traits>
#include <variant>

namespace tolvarin::quick {

template <class T, class Variant>
struct IsAlternative : std::false_type {};

template <class T, class... Ts>
struct IsAlternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

// True only for the exact alternatives of a variant. The event and effect
// wrappers convert from these alone, so a stray bool or string never turns
// silently into `Started{…}` or `Start{…}`.
template <class T, class Variant>
concept OneOf = IsAlternative<std::remove_cvref_t<T>, Variant>::value;

}  // namespace tolvarin::quick

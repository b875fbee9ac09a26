#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/json/json.h"
#include "core/json/wire_read.h"

namespace tolvarin::ipc {

// The JSON arguments of one call, read by key with the strict readers. The
// refusals carry the IPC layer's texts, which name the command and the key.
class CommandArgs {
public:
    CommandArgs(std::string_view command, const json::Json& args) : command_(command), args_(args) {}

    template <class T>
    std::expected<T, std::string> get(std::string_view key) const {
        const json::Json* value = find(key);
        if (value == nullptr) {
            if constexpr (json::detail::IsOptional<T>::value) {
                return T{};
            } else {
                return std::unexpected(missing(key));
            }
        }
        auto read = json::read_value<T>(*value);
        if (!read) return std::unexpected(invalid(key, read.error().message));
        return std::move(*read);
    }

    // Reads the keys in the order given and stops at the first refusal, as
    // a call's arguments are decoded in signature order.
    template <class... T, class... Keys>
    std::expected<std::tuple<T...>, std::string> decode(Keys... keys) const {
        static_assert(sizeof...(T) == sizeof...(Keys));
        std::optional<std::string> refusal;
        std::tuple<std::optional<T>...> values;
        const std::array<std::string_view, sizeof...(Keys)> names{keys...};
        read_each<0, T...>(values, names, refusal);
        if (refusal) return std::unexpected(std::move(*refusal));
        return std::apply([](auto&... v) { return std::tuple<T...>{std::move(*v)...}; }, values);
    }

    std::string_view command() const { return command_; }

private:
    template <std::size_t I, class Head, class... Rest, class Values, class Names>
    void read_each(Values& values, const Names& names, std::optional<std::string>& refusal) const {
        if (refusal) return;
        auto value = get<Head>(names[I]);
        if (!value) {
            refusal = std::move(value).error();
            return;
        }
        std::get<I>(values) = std::move(*value);
        if constexpr (sizeof...(Rest) > 0) read_each<I + 1, Rest...>(values, names, refusal);
    }

    // Absent, or null for a key whose type allows it.
    const json::Json* find(std::string_view key) const;
    std::string missing(std::string_view key) const;
    std::string invalid(std::string_view key, std::string_view reason) const;

    std::string command_;
    const json::Json& args_;
};

}  // namespace tolvarin::ipc

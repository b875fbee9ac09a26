#include "core/json/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/json/tree_builder.h"

namespace tolvarin::json {

std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<Json, ParseFault> parse_counted(std::string_view text, std::size_t max_values,
                                              DuplicateKeys duplicates) {
    // nlohmann ends its input at a NUL byte, so anything after one would
    // pass unseen. JSON never holds a raw NUL, not even inside a string.
    if (text.find('\0') != std::string_view::npos) return std::unexpected(ParseFault::Invalid);
    const detail::TreeLimits limits{kMaxDepth, max_tree_bytes(text.size()), max_values};
    auto tree = detail::build_tree(text, limits, duplicates);
    if (!tree) {
        return std::unexpected(tree.error() == detail::BuildFault::TooManyValues ? ParseFault::TooManyValues
                                                                                 : ParseFault::Invalid);
    }
    return std::move(*tree);
}

std::optional<Json> parse(std::string_view text, DuplicateKeys duplicates) {
    auto parsed = parse_counted(text, std::numeric_limits<std::size_t>::max(), duplicates);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

Json float32(float value) {
    if (!std::isfinite(value)) return Json(nullptr);
    // The shortest decimal that reads back as this float, read as a double, is
    // the double whose shortest form is that same decimal.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return Json(static_cast<double>(value));
    *end = '\0';
    return Json(std::strtod(buf, nullptr));
}

}  // namespace tolvarin::json

/*
 * Words the errors that the strict readers return. describe_found names the offending value, and
 * the other functions set it or a key into a full message; the expected part comes from the caller
 * as finished text.
 */
#include "core/json/wire_read.h"

#include "core/text/unicode.h"

namespace tolvarin::json::detail {

std::string describe_found(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case Json::value_t::number_unsigned:
        case Json::value_t::number_integer: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        // A value of any length gives a message of a few lines at most.
        case Json::value_t::string: return "string " + dump_compact(Json(text::echoed(value.get_ref<const std::string&>())));
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        // Kinds that JSON text cannot produce, such as binary, end here.
        default: return "value";
    }
}

JsonError invalid_type(const Json& found, std::string_view expected) {
    return JsonError{"invalid type: " + describe_found(found) + ", expected " + std::string(expected)};
}

JsonError invalid_integer(const Json& found, std::string_view expected) {
    // A fraction is the wrong type, an integer out of range only a wrong value: for u32, 1.5 gives
    // "invalid type: floating point `1.5`, expected u32" and -1 gives "invalid value: integer
    // `-1`, expected u32".
    const char* what = found.is_number_float() ? "invalid type: " : "invalid value: ";
    return JsonError{what + describe_found(found) + ", expected " + std::string(expected)};
}

JsonError unknown_variant(std::string_view found, std::string_view expected_list) {
    return JsonError{"unknown variant `" + text::echoed(found) + "`, expected one of " + std::string(expected_list)};
}

JsonError missing_field(std::string_view key) { return JsonError{"missing field `" + std::string(key) + "`"}; }

}  // namespace tolvarin::json::detail

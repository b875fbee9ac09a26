#include "core/json/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace tolvarin::json {
namespace {

// Walks the text once without building anything, so that a hostile nesting
// depth is refused before the tree exists. Tracks the keys of every open
// object when duplicates are refused.
class StructureCheck : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit StructureCheck(DuplicateKeys duplicates) : duplicates_(duplicates) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        keys_.emplace_back();
        return enter();
    }
    bool key(string_t& k) override {
        if (duplicates_ == DuplicateKeys::KeepLast) return true;
        return keys_.back().insert(k).second;
    }
    bool end_object() override {
        keys_.pop_back();
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool enter() { return ++depth_ <= kMaxDepth; }

    DuplicateKeys duplicates_;
    std::size_t depth_ = 0;
    std::vector<std::set<std::string>> keys_;
};

}  // namespace

std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parse(std::string_view text, DuplicateKeys duplicates) {
    // nlohmann ends its input at a NUL byte, so anything after one would
    // pass unseen. JSON never holds a raw NUL, not even inside a string.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    StructureCheck check(duplicates);
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &check, nlohmann::json::input_format_t::json, true)) {
        return std::nullopt;
    }
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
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

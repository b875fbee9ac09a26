#include "core/json/shape_check.h"

#include <limits>
#include <string>

#include "core/json/json.h"

namespace tolvarin::json::detail {
namespace {

// glibc rounds each allocation up to 16 bytes and keeps an 8-byte header.
constexpr std::size_t kAllocationOverhead = 16;

std::size_t heap_of(std::size_t bytes) { return bytes == 0 ? 0 : bytes + kAllocationOverhead; }

// A text longer than the string's inline buffer lives on the heap, in a
// buffer that grew by doubling while the text was read.
std::size_t text_bytes(std::size_t length) {
    static const std::size_t inline_capacity = std::string().capacity();
    return length > inline_capacity ? heap_of(2 * length) : 0;
}

// A string value is a pointer to a string object of its own.
constexpr std::size_t kStringBytes = sizeof(Json::string_t) + kAllocationOverhead;

// Each object and array is a vector held by pointer, plus its element buffer.
constexpr std::size_t kContainerBytes = sizeof(Json::object_t) + 2 * kAllocationOverhead;
static_assert(sizeof(Json::object_t) == sizeof(Json::array_t));
constexpr std::size_t kElementBytes = sizeof(Json);
// A member, and its slot in the builder's key index while its object is open.
constexpr std::size_t kMemberBytes = sizeof(Json::object_t::value_type) + 2 * sizeof(std::uint32_t);

class ShapeWalk : public nlohmann::json_sax<Json> {
public:
    ShapeWalk(std::size_t max_depth, std::size_t max_tree_bytes, std::size_t max_values)
        : max_depth_(max_depth), max_tree_bytes_(max_tree_bytes), max_values_(max_values) {
        shape_.tree_bytes = sizeof(Json);
    }

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t& s) override { return grow(kStringBytes + text_bytes(s.size())) && value(); }
    bool binary(binary_t&) override { return false; }
    bool key(string_t& k) override { return grow(kMemberBytes + text_bytes(k.size())) && count(); }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    Shape take() && { return std::move(shape_); }
    bool too_many_values() const { return values_ > max_values_; }

private:
    struct Open {
        std::size_t index;
        bool object;
    };

    // A member is counted at its key; an element at its value.
    bool value() {
        if (++values_ > max_values_) return false;
        if (open_.empty() || open_.back().object) return true;
        return grow(kElementBytes) && count();
    }
    bool count() {
        std::uint32_t& n = shape_.sizes[open_.back().index];
        if (n == std::numeric_limits<std::uint32_t>::max()) return false;
        ++n;
        return true;
    }
    bool open(bool object) {
        if (!value() || open_.size() == max_depth_) return false;
        if (shape_.sizes.size() == std::numeric_limits<std::uint32_t>::max()) return false;
        if (!grow(kContainerBytes + sizeof(std::uint32_t))) return false;
        open_.push_back({shape_.sizes.size(), object});
        shape_.sizes.push_back(0);
        return true;
    }
    bool grow(std::size_t bytes) {
        shape_.tree_bytes += bytes;
        return shape_.tree_bytes <= max_tree_bytes_;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    std::size_t max_depth_;
    std::size_t max_tree_bytes_;
    std::size_t max_values_;
    std::size_t values_ = 0;
    std::vector<Open> open_;
    Shape shape_;
};

}  // namespace

std::expected<Shape, ShapeFault> check_shape(std::string_view text, std::size_t max_depth,
                                             std::size_t max_tree_bytes, std::size_t max_values) {
    ShapeWalk walk(max_depth, max_tree_bytes, max_values);
    if (!Json::sax_parse(text.begin(), text.end(), &walk, Json::input_format_t::json, true)) {
        return std::unexpected(walk.too_many_values() ? ShapeFault::TooManyValues : ShapeFault::Refused);
    }
    return std::move(walk).take();
}

}  // namespace tolvarin::json::detail

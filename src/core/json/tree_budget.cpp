#include "core/json/tree_budget.h"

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
    constexpr std::size_t inline_capacity = std::string().capacity();
    return length > inline_capacity ? heap_of(2 * length) : 0;
}

// A string value is a pointer to a string object of its own.
constexpr std::size_t kStringBytes = sizeof(Json::string_t) + kAllocationOverhead;

// Each object and array is a vector held by pointer, plus its element
// buffer, plus the reader's count of its members while it is open.
constexpr std::size_t kContainerBytes = sizeof(Json::object_t) + 2 * kAllocationOverhead + sizeof(std::uint32_t);
static_assert(sizeof(Json::object_t) == sizeof(Json::array_t));
constexpr std::size_t kElementBytes = sizeof(Json);
// A member, and its slot in the reader's key index while its object is open.
constexpr std::size_t kMemberBytes = sizeof(Json::object_t::value_type) + 2 * sizeof(std::uint32_t);

}  // namespace

TreeBudget::TreeBudget(std::size_t max_depth, std::size_t max_tree_bytes, std::size_t max_values)
    : max_depth_(max_depth), max_tree_bytes_(max_tree_bytes), max_values_(max_values), tree_bytes_(sizeof(Json)) {}

bool TreeBudget::string(std::size_t length) { return grow(kStringBytes + text_bytes(length)) && value(); }

// A member is counted at its key; an element at its value.
bool TreeBudget::key(std::size_t length) { return grow(kMemberBytes + text_bytes(length)) && count(); }

bool TreeBudget::value() {
    if (++values_ > max_values_) return false;
    if (open_.empty() || open_.back().object) return true;
    return grow(kElementBytes) && count();
}

bool TreeBudget::count() {
    std::uint32_t& size = open_.back().size;
    if (size == std::numeric_limits<std::uint32_t>::max()) return false;
    ++size;
    return true;
}

bool TreeBudget::open(bool object) {
    if (!value() || open_.size() == max_depth_) return false;
    if (containers_ == std::numeric_limits<std::uint32_t>::max()) return false;
    if (!grow(kContainerBytes)) return false;
    ++containers_;
    open_.push_back({0, object});
    return true;
}

}  // namespace tolvarin::json::detail

#include "core/json/tree_builder.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/json/block_stack.h"
#include "core/json/key_index.h"
#include "core/json/tree_budget.h"

namespace tolvarin::json::detail {
namespace {

// Every read's key lookups, for tests to see what a key set cost.
std::atomic<std::uint64_t> key_lookup_steps_so_far{0};

// An object's members as the vector they are: ordered_map's own insert and
// operator[] search the members one by one.
using Members = Json::object_t::Container;

class TreeBuilder final : public nlohmann::json_sax<Json> {
public:
    TreeBuilder(const TreeLimits& limits, DuplicateKeys duplicates)
        : budget_(limits.max_depth, limits.max_tree_bytes, limits.max_values), duplicates_(duplicates) {}

    bool null() override { return budget_.scalar() && place(nullptr); }
    bool boolean(bool v) override { return budget_.scalar() && place(v); }
    bool number_integer(number_integer_t v) override { return budget_.scalar() && place(v); }
    bool number_unsigned(number_unsigned_t v) override { return budget_.scalar() && place(v); }
    bool number_float(number_float_t v, const string_t&) override { return budget_.scalar() && place(v); }
    bool string(string_t& v) override { return budget_.string(v.size()) && place(std::move(v)); }
    bool binary(binary_t&) override { return false; }
    bool key(string_t& k) override { return budget_.key(k.size()) && name(k); }
    bool start_object(std::size_t) override { return budget_.open(true) && start(true); }
    bool start_array(std::size_t) override { return budget_.open(false) && start(false); }
    bool end_object() override {
        budget_.close();
        return end();
    }
    bool end_array() override {
        budget_.close();
        return end();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool too_many_values() const { return budget_.too_many_values(); }
    bool refused_a_key() const { return refused_key_; }
    // Also of the objects left open when the read stopped.
    std::uint64_t key_steps() const {
        std::uint64_t steps = key_steps_;
        for (const Open& open : open_) steps += open.index.steps();
        return steps;
    }
    Json take() && { return std::move(root_); }

private:
    struct Open {
        bool object;
        // Where its members or elements begin on their stack.
        std::size_t first;
        // The member whose value comes next.
        std::size_t member = 0;
        KeyIndex index;
    };

    // Puts a value where the text has it: the root, the next element of the
    // open array, or the member the last key named.
    template <class V>
    bool place(V&& v) {
        if (!building_) return true;
        if (open_.empty()) {
            root_ = Json(std::forward<V>(v));
        } else if (Open& parent = open_.back(); parent.object) {
            members_[parent.member].second = Json(std::forward<V>(v));
        } else {
            elements_.emplace_back(std::forward<V>(v));
        }
        return true;
    }

    bool name(string_t& k) {
        if (!building_) return true;
        Open& open = open_.back();
        const MemberKeys keys(members_, open.first);
        if (const auto at = open.index.find(keys, k)) {
            // The member keeps its first place and takes the last value.
            if (duplicates_ == DuplicateKeys::KeepLast) {
                open.member = open.first + *at;
                return true;
            }
            // The rest is still read, for the budget alone, so that a text
            // that also holds more values than the reader takes is told so.
            refused_key_ = true;
            building_ = false;
            return true;
        }
        members_.emplace_back(std::move(k), nullptr);
        open.index.add(keys);
        open.member = members_.size() - 1;
        return true;
    }

    bool start(bool object) {
        if (!building_) return true;
        open_.push_back({object, object ? members_.size() : elements_.size(), 0, KeyIndex()});
        return true;
    }

    bool end() {
        if (!building_) return true;
        Open open = std::move(open_.back());
        open_.pop_back();
        key_steps_ += open.index.steps();
        if (open.object) {
            Json::object_t object;
            Members& members = object;
            members.reserve(members_.size() - open.first);
            for (std::size_t i = open.first; i < members_.size(); ++i) {
                Member& member = members_[i];
                members.emplace_back(std::move(member.first), std::move(member.second));
            }
            members_.truncate(open.first);
            return place(std::move(object));
        }
        Json::array_t array;
        array.reserve(elements_.size() - open.first);
        for (std::size_t i = open.first; i < elements_.size(); ++i) array.push_back(std::move(elements_[i]));
        elements_.truncate(open.first);
        return place(std::move(array));
    }

    TreeBudget budget_;
    DuplicateKeys duplicates_;
    // Until a key is refused; the budget is counted to the end.
    bool building_ = true;
    bool refused_key_ = false;
    Json root_;
    std::vector<Open> open_;
    // The members and elements of the open objects and arrays, innermost
    // last.
    BlockStack<Member> members_;
    BlockStack<Json> elements_;
    std::uint64_t key_steps_ = 0;
};

}  // namespace

std::expected<Json, BuildFault> build_tree(std::string_view text, const TreeLimits& limits, DuplicateKeys duplicates) {
    TreeBuilder builder(limits, duplicates);
    const bool read = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true);
    if (builder.key_steps() > 0) key_lookup_steps_so_far.fetch_add(builder.key_steps(), std::memory_order_relaxed);
    if (!read) return std::unexpected(builder.too_many_values() ? BuildFault::TooManyValues : BuildFault::Refused);
    if (builder.refused_a_key()) return std::unexpected(BuildFault::Refused);
    return std::move(builder).take();
}

}  // namespace tolvarin::json::detail

namespace tolvarin::json {

std::uint64_t key_lookup_steps() { return detail::key_lookup_steps_so_far.load(std::memory_order_relaxed); }

}  // namespace tolvarin::json

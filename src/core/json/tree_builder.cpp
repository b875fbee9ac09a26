#include "core/json/tree_builder.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tolvarin::json::detail {
namespace {

// An object's members as the vector they are: ordered_map's own insert and
// operator[] search the members one by one.
using Members = Json::object_t::Container;

// The members of one open object by key. Small objects, which are nearly all
// of them, are searched directly; larger ones through an open-addressing
// table of member positions, sized once from the object's final count.
class KeyIndex {
public:
    explicit KeyIndex(std::size_t members) {
        if (members > kScanned) slots_.assign(std::bit_ceil(2 * members), 0);
    }

    // The position of the member named `key`, or its slot-to-be when there
    // is none (pass it to `add` once the member is appended).
    std::pair<std::size_t, bool> find(const Members& members, std::string_view key) {
        if (slots_.empty()) {
            for (std::size_t i = 0; i < members.size(); ++i)
                if (members[i].first == key) return {i, true};
            return {0, false};
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(key) & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = slots_[at];
            if (slot == 0) return {at, false};
            if (members[slot - 1].first == key) return {slot - 1, true};
        }
    }

    void add(std::size_t slot, std::size_t position) {
        if (!slots_.empty()) slots_[slot] = static_cast<std::uint32_t>(position + 1);
    }

private:
    static constexpr std::size_t kScanned = 8;
    std::vector<std::uint32_t> slots_;
};

class TreeBuilder : public nlohmann::json_sax<Json> {
public:
    TreeBuilder(const Shape& shape, DuplicateKeys duplicates) : sizes_(shape.sizes), duplicates_(duplicates) {}

    bool null() override { return place(Json(nullptr)) != nullptr; }
    bool boolean(bool v) override { return place(Json(v)) != nullptr; }
    bool number_integer(number_integer_t v) override { return place(Json(v)) != nullptr; }
    bool number_unsigned(number_unsigned_t v) override { return place(Json(v)) != nullptr; }
    bool number_float(number_float_t v, const string_t&) override { return place(Json(v)) != nullptr; }
    bool string(string_t& v) override { return place(Json(std::move(v))) != nullptr; }
    bool binary(binary_t&) override { return false; }

    bool key(string_t& k) override {
        Open& open = open_.back();
        Members& members = *open.value->get_ptr<Json::object_t*>();
        const auto [at, found] = open.index.find(members, k);
        if (found) {
            // The member keeps its first place and takes the last value.
            if (duplicates_ == DuplicateKeys::Refuse) return false;
            slot_ = &members[at].second;
            return true;
        }
        // The walk counted every member; more would move the members that
        // the index and the open containers point into.
        if (members.size() == members.capacity()) return false;
        members.emplace_back(std::move(k), nullptr);
        open.index.add(at, members.size() - 1);
        slot_ = &members.back().second;
        return true;
    }

    bool start_object(std::size_t) override { return start(Json::object()); }
    bool start_array(std::size_t) override { return start(Json::array()); }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    Json take() && { return std::move(root_); }

private:
    struct Open {
        Json* value;
        KeyIndex index;
    };

    // Puts a value where the text has it: the root, the next element of the
    // open array, or the member the last key named.
    Json* place(Json&& v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& parent = *open_.back().value;
        if (parent.is_object()) {
            *slot_ = std::move(v);
            return slot_;
        }
        auto& elements = *parent.get_ptr<Json::array_t*>();
        if (elements.size() == elements.capacity()) return nullptr;
        elements.push_back(std::move(v));
        return &elements.back();
    }

    bool start(Json&& empty) {
        if (next_size_ == sizes_.size()) return false;
        const std::size_t size = sizes_[next_size_++];
        Json* value = place(std::move(empty));
        if (value == nullptr) return false;
        if (value->is_object()) {
            value->get_ptr<Json::object_t*>()->reserve(size);
            open_.push_back({value, KeyIndex(size)});
        } else {
            value->get_ptr<Json::array_t*>()->reserve(size);
            open_.push_back({value, KeyIndex(0)});
        }
        return true;
    }

    bool end() {
        open_.pop_back();
        return true;
    }

    const std::vector<std::uint32_t>& sizes_;
    std::size_t next_size_ = 0;
    DuplicateKeys duplicates_;
    Json root_;
    std::vector<Open> open_;
    Json* slot_ = nullptr;
};

}  // namespace

std::optional<Json> build_tree(std::string_view text, const Shape& shape, DuplicateKeys duplicates) {
    TreeBuilder builder(shape, duplicates);
    if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true)) return std::nullopt;
    return std::move(builder).take();
}

}  // namespace tolvarin::json::detail

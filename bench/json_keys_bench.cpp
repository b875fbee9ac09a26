// The JSON reader (json::parse) beside a bare nlohmann::ordered_json::parse
// of the same text, at the sizes of three of its readers: a pipeline.json of
// 0.7 MB (the library's listing), a page's call of a hundred thousand values
// (a command's arguments) and a service answer of 32 MiB (the HTTP client's
// cap). Three shapes at each size:
//
// - ordinary: a transcription answer of segments, words and tokens, many
//   small objects;
// - counted_keys: one object of the members "k0": 0, "k1": 1...;
// - colliding_keys: one object of members whose keys std::hash sends into
//   one sixteenth of an index sized for them, as an index hashed with
//   std::hash's fixed seed would.
//
// Each run is the parse alone, from the text in memory to the tree, and the
// tree's destruction; making the text is left out. Both sides run on this
// thread, one after the other, the order swapped every round; the figures
// are medians of wall and processor time over the rounds. ordered_json
// inserts each member by searching the object's members one by one, so on
// the one-object shapes its time grows with the square of the keys: there it
// runs only where that stays within seconds, and beside ours on every
// one-object row is nlohmann::json, which keeps members in a std::map.
// The last line of each size is ours on the colliding keys against ours on
// the ordinary text of that size.
//
//   json_keys_bench [part of a row's name]   (default: every row)
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/hostile_json.h"
#include "core/json/json.h"
#include "cost.h"
#include "paired_runs.h"

namespace {

using tolvarin::bench::Cost;
using tolvarin::bench::CostMeter;
using tolvarin::json::DuplicateKeys;
using namespace tolvarin::json::hostile;

struct Reader {
    const char* name;
    // The text of the colliding shape; the others are made as large.
    std::function<std::string()> colliding;
    DuplicateKeys duplicates;
};

std::string object_of(const std::string& members) { return "{" + members + "}"; }

const Reader kReaders[] = {
    {"pipeline_0.7MB", [] { return object_of(colliding_members(colliding_members_in(700'000 - 2), 0, 16)); },
     DuplicateKeys::Refuse},
    {"call_100000_values", [] { return object_of(colliding_members(99'999, 0, 16)); }, DuplicateKeys::Refuse},
    {"answer_32MiB", [] { return object_of(colliding_members(colliding_members_in(32 * 1024 * 1024 - 2), 0, 16)); },
     DuplicateKeys::KeepLast},
};

// Keys up to which ordered_json's search of the members one by one stays
// within seconds for one object.
constexpr std::size_t kMostKeysForOrderedJson = 100'000;

// One run of `parse` over `text`; nothing when it refused the text.
template <class Parse>
std::optional<Cost> timed(const std::string& text, Parse&& parse) {
    const CostMeter meter;
    if (!parse(text)) return std::nullopt;
    return meter.elapsed();
}

bool ours(const std::string& text, DuplicateKeys duplicates) {
    return tolvarin::json::parse(text, duplicates).has_value();
}

// The bare parses: a tree in both, destroyed before the time is taken.
bool ordered_json(const std::string& text) {
    return !tolvarin::json::Json::parse(text, nullptr, false).is_discarded();
}
bool map_json(const std::string& text) { return !nlohmann::json::parse(text, nullptr, false).is_discarded(); }

// Prints the row's lines; answers our median, nothing when the text was
// refused.
std::optional<Cost> row(const std::string& name, const std::string& text, DuplicateKeys duplicates, bool one_object) {
    const auto our_run = [&] { return timed(text, [&](const std::string& t) { return ours(t, duplicates); }); };
    const auto tree = tolvarin::json::parse(text, duplicates);
    if (!tree) {
        std::printf("%s: refused\n", name.c_str());
        return std::nullopt;
    }
    const std::size_t members = one_object ? tree->size() : 0;
    const int rounds = text.size() > 8 * 1024 * 1024 ? 5 : 9;
    const std::string what = name + " (" + std::to_string(text.size()) + " bytes)";
    std::optional<Cost> our_median;
    if (!one_object || members <= kMostKeysForOrderedJson) {
        const auto paired = tolvarin::bench::run_paired_cost(one_object ? 3 : rounds, our_run,
                                                             [&] { return timed(text, ordered_json); });
        if (!paired) return std::nullopt;
        tolvarin::bench::print_paired(what.c_str(), *paired, "ordered_json");
        our_median = paired->ours;
    } else {
        std::printf("%-44s ordered_json not run: %zu members, each searched for among the others\n", what.c_str(),
                    members);
    }
    if (one_object) {
        const auto paired = tolvarin::bench::run_paired_cost(rounds, our_run, [&] { return timed(text, map_json); });
        if (!paired) return std::nullopt;
        tolvarin::bench::print_paired(what.c_str(), *paired, "json");
        if (!our_median) our_median = paired->ours;
    }
    return our_median;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view filter = argc > 1 ? argv[1] : "";
    for (const Reader& reader : kReaders) {
        const std::string colliding = reader.colliding();
        struct Shape {
            const char* name;
            std::string text;
            bool one_object;
        };
        const Shape shapes[] = {
            {"ordinary", transcription_answer(colliding.size()), false},
            {"counted_keys", many_keys(colliding.size()), true},
            {"colliding_keys", colliding, true},
        };
        std::optional<Cost> ordinary, collided;
        for (const Shape& shape : shapes) {
            const std::string name = std::string(reader.name) + "/" + shape.name;
            if (name.find(filter) == std::string::npos) continue;
            const std::optional<Cost> our_median = row(name, shape.text, reader.duplicates, shape.one_object);
            if (&shape == &shapes[0]) ordinary = our_median;
            if (&shape == &shapes[2]) collided = our_median;
        }
        if (ordinary && collided) {
            std::printf("%-44s ours on colliding keys / ours on the ordinary text: wall %.2f cpu %.2f\n", reader.name,
                        collided->wall / ordinary->wall, collided->cpu / ordinary->cpu);
        }
    }
}

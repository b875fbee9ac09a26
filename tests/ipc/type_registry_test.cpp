/*
 * Pins down the registry of named wire types: which names it holds, how their shapes refer to one
 * another, and the keys, number widths, flags and doc texts they carry. The tests fill a registry,
 * either whole through build_type_registry or step by step, then look entries up by name and open
 * their shape variants with collect_refs, record_of and field_of. The last test registers two
 * small types that contain each other, to show that describing a cycle comes to an end.
 */
#include "ipc/type_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ipc/event_payloads.h"
#include "ipc/registry_builder.h"

namespace tolvarin::ipc {
namespace {

// Every named type that a command takes or answers, by name.
const std::set<std::string> kSignatureTypes = {
    "Settings",
    "RecordingType",
    "PipelineSettingsInput",
    "ScreenshotPlacement",
    "ScreenshotLinks",
    "WhisperStatus",
    "ProjectActivity",
    "RecordingEntry",
    "SearchRequest",
    "SearchResults",
    "ScreenshotTaken",
    "SnipSession",
    "PermissionsStatus",
    "PermissionKind",
    "SnipArea",
    "ScreenshotEntry",
    "RecordingStatus",
    "StopResult",
    "ApiKeyStatus",
    "Provider",
    "ImportCandidate",
    "ImportRequest",
    "ImportOutcome",
    "ProxyStatus",
    "ProxyInput",
    "ProxyCheck",
    "Language",
    "DocKind",
    "RecordingDoc",
    "ShortcutStatus",
    "HotCornerStatus",
    "HotCornerConfig",
    "SharePreview",
    "ShareOptions",
    "Anchor",
    "ShareResult",
    "ShareDefaults",
    "AppInfo",
    "Link",
    "UpdateStatus",
    "AppError",
};

// Appends the references found in a shape to `out`, going down through nullables, lists and record
// fields. It stops at a TypeRef instead of looking up its target, so types that refer to each
// other cannot make it loop. Kinds without a branch here, such as primitives and enums, add
// nothing.
void collect_refs(const json::TypeDesc& desc, std::vector<json::TypeRef>& out) {
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, json::TypeRef>) {
                out.push_back(kind);
            } else if constexpr (std::is_same_v<K, json::Nullable>) {
                collect_refs(*kind.inner, out);
            } else if constexpr (std::is_same_v<K, json::ListOf>) {
                collect_refs(*kind.element, out);
            } else if constexpr (std::is_same_v<K, json::RecordDesc>) {
                for (const auto& f : kind.fields) collect_refs(*f.type, out);
            }
        },
        desc.kind);
}

// For names registered as records only: std::get throws std::bad_variant_access when the entry
// holds an enum or another kind. The result refers into the entry and is not a copy.
const json::RecordDesc& record_of(const TypeRegistry& r, std::string_view name) {
    const TypeEntry* entry = r.find(name);
    EXPECT_NE(entry, nullptr) << name;
    return std::get<json::RecordDesc>(entry->shape.kind);
}

// Scans the fields in order and gives the first with this key. A missing key fails the test but
// still yields an empty field, so the caller's own comparison runs and reports too.
const json::FieldDesc& field_of(const TypeRegistry& r, std::string_view type, std::string_view key) {
    for (const auto& f : record_of(r, type).fields) {
        if (f.key == key) return f;
    }
    ADD_FAILURE() << type << "." << key;
    // Static because the function returns a reference, which must outlive the call.
    static const json::FieldDesc none;
    return none;
}

TEST(TypeRegistry, HoldsExactlyTheSeventyThreeTypesOfCommandsAndEvents) {
    const TypeRegistry registry = build_type_registry();
    EXPECT_EQ(registry.size(), kNamedTypeCount);
    const auto entries = registry.entries();
    // The literal stands beside kNamedTypeCount on purpose of the check: adding a type and raising
    // the constant still fails here until 73 is changed as well.
    ASSERT_EQ(entries.size(), 73u);
    std::set<std::string> names;
    for (const TypeEntry* e : entries) names.insert(e->name);
    // The set drops duplicates, so 73 entries with 72 distinct names would show up here.
    EXPECT_EQ(names.size(), 73u) << "two entries share a name";
    // Strictly ascending names: entries() must give a fixed, sorted order.
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1]->name, entries[i]->name);

    for (const std::string& name : kSignatureTypes) EXPECT_NE(registry.find(name), nullptr) << name;
    for (const EventPayload& p : kEventPayloads) EXPECT_NE(registry.find(p.type), nullptr) << p.event;

    // Named types appear inside shapes only by reference, and every
    // reference leads to an entry with the same identity.
    for (const TypeEntry* e : entries) {
        std::vector<json::TypeRef> refs;
        collect_refs(e->shape, refs);
        for (const auto& ref : refs) {
            const TypeEntry* target = registry.find(ref.name);
            ASSERT_NE(target, nullptr) << e->name << " -> " << ref.name;
            // A lookup by name alone would also succeed if another type had taken the same name;
            // comparing identities tells the two apart.
            EXPECT_EQ(target->identity, ref.identity);
        }
    }
}

// Fills the registry from the signatures alone. The four names that must be missing here therefore
// reach the full registry by another path.
TEST(TypeRegistry, EventOnlyTypesComeFromTheDirectRegistrations) {
    TypeRegistry registry;
    register_signature_types(registry);
    for (const char* name : {"PipelineStatus", "RecordingLevel", "WhisperDownloadEvent", "MenuAction"}) {
        EXPECT_EQ(registry.find(name), nullptr) << name;
    }
    for (const std::string& name : kSignatureTypes) EXPECT_NE(registry.find(name), nullptr) << name;
    // A copy, not a pointer: the direct registration below replaces the entry, and a pointer could
    // end up comparing the new entry with itself.
    const TypeEntry before_status = *registry.find("RecordingStatus");
    const std::size_t before = registry.size();
    // A second reference changes nothing; a direct registration of a present
    // type replaces it with an identical entry.
    registry.reference<RecordingType>();
    registry.reference<Settings>();
    EXPECT_EQ(registry.size(), before);
    registry.register_direct<recording::recorder::RecordingStatus>();
    EXPECT_EQ(registry.size(), before);
    EXPECT_EQ(*registry.find("RecordingStatus"), before_status);
}

TEST(TypeRegistry, ShapesCarryKeysWidthsFlagsAndTexts) {
    const TypeRegistry r = build_type_registry();

    const TypeEntry* settings = r.find("Settings");
    ASSERT_NE(settings, nullptr);
    // An identity joins a path and two numbers with colons. ProjectActivity, in the next check,
    // has no segment after the root, so its numbers follow `tolvarin_lib` directly.
    EXPECT_EQ(settings->identity, "::tolvarin_lib::settings:120:46");
    EXPECT_EQ(r.find("ProjectActivity")->identity, "::tolvarin_lib:152:63");
    EXPECT_EQ(record_of(r, "Settings").fields.size(), 26u);
    // Fields keep their order, so a field added after `version` fails here even if the count above
    // is adjusted.
    EXPECT_EQ(record_of(r, "Settings").fields.back().key, "version");
    // The line break and the space that opens the second line are part of the expected text.
    EXPECT_EQ(
        field_of(r, "Settings", "watchDir").docs,
        "A folder Tolvarin watches for audio files to import (e.g. in iCloud Drive, filled from the iPhone's share\n"
        " sheet). Each subfolder is a project; files directly inside go to Inbox. Kept while importing is off.");

    // The optional flag sits on exactly the six keys that may be omitted.
    std::set<std::string> optional;
    for (const TypeEntry* e : r.entries()) {
        if (auto* rec = std::get_if<json::RecordDesc>(&e->shape.kind)) {
            for (const auto& f : rec->fields) {
                // The type name goes in front because different records may use the same key.
                if (f.optional) optional.insert(e->name + "." + f.key);
                EXPECT_FALSE(f.flatten);
            }
        }
    }
    // Comparing whole sets catches a flag that was lost as well as one that was added.
    EXPECT_EQ(optional, (std::set<std::string>{"ImportInfo.title", "SearchRequest.kinds", "SearchRequest.project",
                                               "SearchRequest.archivedOnly", "SearchRequest.limit",
                                               "ShareFile.tooLarge"}));

    struct Width {
        const char* type;
        const char* key;
        json::Primitive primitive;
    };
    const Width widths[] = {
        {"ChunkProgress", "index", json::Primitive::Usize},  {"RecordingEntry", "screenshots", json::Primitive::U32},
        {"RecordingEntry", "path", json::Primitive::String}, {"Settings", "version", json::Primitive::U32},
        {"ShareShot", "offsetMs", json::Primitive::U64},     {"RecordingLevel", "mic", json::Primitive::F32},
        {"Anchor", "width", json::Primitive::F64},           {"SnipSession", "id", json::Primitive::U32},
    };
    for (const Width& w : widths) {
        SCOPED_TRACE(std::string(w.type) + "." + w.key);
        // std::get also demands that the field is a bare primitive; a nullable or a list would
        // throw instead of comparing.
        EXPECT_EQ(std::get<json::Primitive>(field_of(r, w.type, w.key).type->kind), w.primitive);
    }
    // `system` may be null, so its width sits one level down, inside the nullable.
    const auto& system = std::get<json::Nullable>(field_of(r, "RecordingLevel", "system").type->kind);
    EXPECT_EQ(std::get<json::Primitive>(system.inner->kind), json::Primitive::F32);

    EXPECT_EQ(r.find("Capture")->docs, "What a recording is capturing.");
    EXPECT_EQ(r.find("AppError")->docs,
              "Every command error and the `app-error` payload: a stable `code` and a user-facing `message`.");
    EXPECT_EQ(field_of(r, "RecordingStatus", "capture").docs, "What the active recording captures; `None` when idle.");
    const auto& providers = std::get<json::EnumDesc>(r.find("Provider")->shape.kind);
    ASSERT_EQ(providers.variants.size(), 3u);
    // Variants are read by position, so reordering them fails here just as renaming does.
    EXPECT_EQ(providers.variants[2].wire, "openai_writing");
    EXPECT_EQ(providers.variants[2].docs,
              "A second OpenAI key, used for writing instead of the first one when it is set.");
    EXPECT_EQ(providers.name, "Provider");
    const auto& menu = std::get<json::EnumDesc>(r.find("MenuAction")->shape.kind);
    EXPECT_EQ(menu.variants[3].wire, "kind:meeting");
    // This key keeps its underscore, unlike camel-case keys such as `watchDir` and `offsetMs`.
    EXPECT_EQ(field_of(r, "ApiKeyStatus", "openai_writing").key, "openai_writing");
}

}  // namespace

// Types that refer to themselves and to each other.
namespace recursive {

// Declared first because Tree holds a vector of Branch; std::vector accepts an incomplete element
// type as long as it is completed before the vector's members are used.
struct Branch;

struct Tree {
    std::string label;
    std::vector<Branch> branches;
};

// Closes two cycles: back to Tree through `subtrees`, and straight to itself through `forks`.
struct Branch {
    std::optional<std::string> note;
    std::vector<Tree> subtrees;
    std::vector<Branch> forks;
};

// The tag argument picks the overload without needing a Tree object. As Tree is a template
// argument of the tag, argument-dependent lookup also searches this namespace.
inline auto wire_fields(std::type_identity<Tree>) {
    return std::tuple{json::field("label", &Tree::label), json::field("branches", &Tree::branches)};
}

// The order of the tuple becomes the order of the described fields: `forks` comes third and is
// read as fields[2] in the test below.
inline auto wire_fields(std::type_identity<Branch>) {
    return std::tuple{json::field("note", &Branch::note), json::field("subtrees", &Branch::subtrees),
                      json::field("forks", &Branch::forks)};
}

// Function-local static, so the returned reference stays valid. "test", 1 and 1 turn up again in
// the identity "::tolvarin_lib::test:1:1".
const NamedType& named_type(std::type_identity<Tree>) {
    static const NamedType type{"Tree", "test", 1, 1, "tree.h", "", {}};
    return type;
}

// The 2 keeps this identity different from Tree's.
const NamedType& named_type(std::type_identity<Branch>) {
    static const NamedType type{"Branch", "test", 2, 1, "tree.h", "", {}};
    return type;
}

// One reference to Tree must register Branch too, giving two entries. Following `branches`,
// `subtrees` and `forks` leads back to types already met, so these have to be answered by
// reference for the description to end.
TEST(TypeRegistry, DescribingRecursiveTypesEnds) {
    TypeRegistry registry;
    const json::TypeRef ref = registry.reference<Tree>();
    EXPECT_EQ(ref.name, "Tree");
    EXPECT_EQ(ref.identity, "::tolvarin_lib::test:1:1");
    ASSERT_EQ(registry.size(), 2u);
    const auto& branch = std::get<json::RecordDesc>(registry.find("Branch")->shape.kind);
    const auto& forks = std::get<json::ListOf>(branch.fields[2].type->kind);
    // The element is a reference to Branch, not a nested copy of its record.
    EXPECT_EQ(std::get<json::TypeRef>(forks.element->kind).name, "Branch");
    // Registering a cyclic type directly has to end as well, and replaces the entry without adding
    // one.
    registry.register_direct<Branch>();
    EXPECT_EQ(registry.size(), 2u);
}

}  // namespace recursive

}  // namespace tolvarin::ipc

/*
 * Checks the command descriptions against the command table and the type registry. One call to
 * describe_commands yields the list and fills the registry, and Described keeps the two together
 * so that a reference in a signature can be followed to its entry. The tests compare names and
 * argument keys with the table by position, resolve the references, and pin chosen signatures in a
 * short spelling.
 */
#include "ipc/commands/command_descriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ipc/commands/command_table.h"

namespace tolvarin::ipc {
namespace {

using json::ListOf;
using json::Nullable;
using json::Primitive;
using json::TypeDesc;
using json::TypeRef;

// Every reference inside `desc`, however deeply wrapped.
void collect_refs(const TypeDesc& desc, std::vector<TypeRef>& out) {
    // A kind holds one alternative, so at most one of these branches runs and the recursion
    // follows the wrappers down to the name. Results are appended, which lets a caller gather
    // several types in one vector.
    if (const auto* ref = std::get_if<TypeRef>(&desc.kind)) out.push_back(*ref);
    if (const auto* n = std::get_if<Nullable>(&desc.kind)) collect_refs(*n->inner, out);
    if (const auto* l = std::get_if<ListOf>(&desc.kind)) collect_refs(*l->element, out);
}

// A compact spelling of a type for the table below: "string", "u32",
// "bool", "Name", "T?" and "T[]".
std::string spell(const TypeDesc& desc) {
    if (const auto* p = std::get_if<Primitive>(&desc.kind)) {
        switch (*p) {
            case Primitive::Bool: return "bool";
            case Primitive::String: return "string";
            case Primitive::U32: return "u32";
            default: return "number";
        }
    }
    // Suffixes are added from the inside out: a nullable list of Language gives "Language[]?", a
    // list of nullable ones "Language?[]".
    if (const auto* n = std::get_if<Nullable>(&desc.kind)) return spell(*n->inner) + "?";
    if (const auto* l = std::get_if<ListOf>(&desc.kind)) return spell(*l->element) + "[]";
    if (const auto* r = std::get_if<TypeRef>(&desc.kind)) return r->name;
    return "inline";
}

struct Described {
    // Must stay declared above the list: members are initialised in declaration order, and the
    // list's initialiser passes this registry to describe_commands.
    TypeRegistry types;
    std::vector<CommandDescription> list = describe_commands(types);

    const CommandDescription& get(std::string_view name) const {
        // The result of the search is dereferenced unchecked, so the name must be that of a
        // described command.
        return *std::ranges::find(list, name, &CommandDescription::name);
    }
};

TEST(CommandDescriptions, OnePerCommandInRegistrationOrder) {
    Described d;
    const auto& table = command_table();
    // Adding or removing a command changes this number. A command without docs also changes the
    // count at the end, and one that is not async changes the set of names there.
    ASSERT_EQ(d.list.size(), 83u);
    std::set<std::string> sync;
    int without_docs = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CommandDescription& c = d.list[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.name, table[i].name);
        EXPECT_FALSE(c.deprecated.has_value());
        if (!c.is_async) sync.insert(c.name);
        if (c.docs.empty()) {
            ++without_docs;
        } else {
            // Docs keep the space that follows the comment marker, as the expected texts in
            // ExactSignatures do. An empty text has no first character, hence the separate branch.
            EXPECT_EQ(c.docs.front(), ' ');
        }
        // The front-end's keys are the handler's parameters less the services,
        // and each has a type.
        std::vector<std::string> expected;
        // Service parameters are supplied on the native side, so they must not show up as keys the
        // front-end has to send.
        for (auto p : table[i].params) {
            if (!is_service_param(p)) expected.emplace_back(p);
        }
        std::vector<std::string> keys;
        for (const auto& [key, type] : c.args) keys.push_back(key);
        // Vectors are compared, so the order of the keys counts as well as their names.
        EXPECT_EQ(keys, expected);
    }
    EXPECT_EQ(sync, (std::set<std::string>{"snip_session", "snip_ready", "snip_finish", "languages"}));
    EXPECT_EQ(without_docs, 44);
}

TEST(CommandDescriptions, FallibleExactlyWhenAsyncAndEveryTypeResolves) {
    Described d;
    for (const CommandDescription& c : d.list) {
        SCOPED_TRACE(c.name);
        std::vector<TypeRef> refs;
        for (const auto& [key, type] : c.args) collect_refs(type, refs);
        // A result has three shapes: absent for a command that answers nothing, present without a
        // success type for unit, and present with one. The error type is separate and goes with
        // async commands.
        if (c.result) {
            if (c.result->success) collect_refs(*c.result->success, refs);
            if (c.result->error) collect_refs(*c.result->error, refs);
            EXPECT_EQ(c.result->error.has_value(), c.is_async);
            if (c.result->error) {
                EXPECT_EQ(spell(*c.result->error), "AppError");
            }
        } else {
            EXPECT_TRUE(c.name == "snip_ready" || c.name == "snip_finish");
        }
        for (const TypeRef& ref : refs) {
            const TypeEntry* entry = d.types.find(ref.name);
            // This stops the test on an unknown name, since the entry is dereferenced next.
            ASSERT_NE(entry, nullptr) << ref.name;
            // A matching name is not enough: comparing identities catches two different types that
            // share one name.
            EXPECT_EQ(entry->identity, ref.identity);
        }
    }
}

TEST(CommandDescriptions, ExactSignatures) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> args;
        const char* success;  // "()" for unit, "-" for no result
        const char* docs;
    };
    const Case cases[] = {
        {"read_recording_file", {{"project", "string"}, {"folder", "string"}, {"doc", "DocKind"}}, "RecordingDoc",
         ""},
        {"share_sheet",
         {{"opts", "ShareOptions"}, {"anchor", "Anchor"}},
         "ShareResult",
         " macOS: builds the package in the app's cache and opens the share sheet at `anchor`. Elsewhere: "
         "unsupported."},
        {"install_update", {}, "()",
         " Installs the downloaded version and restarts, unless a recording runs or one is being processed."},
        {"snip_finish", {{"id", "u32"}, {"area", "SnipArea?"}}, "-",
         " The area drawn on the frozen screen, or `null` for a cancel."},
        {"snip_session", {}, "SnipSession?",
         " The frozen screen the overlay should show, for a page that loaded after it was announced."},
        {"languages", {}, "Language[]",
         " The languages transcription can be told to use, by English name (without `auto`)."},
        {"set_watch", {{"dir", "string?"}, {"on", "bool"}, {"kind", "RecordingType"}}, "Settings",
         " Sets the import folder (null forgets it), whether it is watched, and what its files are written up as."},
        {"trash_recording", {{"project", "string"}, {"folder", "string"}}, "RecordingEntry[]", ""},
        {"probe_import", {{"paths", "string[]"}}, "ImportCandidate[]",
         " What the import sheet shows for dropped or chosen files (folders: the audio files directly inside)."},
        {"set_api_key", {{"provider", "Provider"}, {"key", "string"}}, "ApiKeyStatus", ""},
        {"export_recording", {{"opts", "ShareOptions"}}, "ShareResult?",
         " Asks where to save the package (starting in the export folder), writes it there, remembers the folder "
         "and shows the file; none when the user cancels."},
        {"set_hot_corner", {{"cfg", "HotCornerConfig"}}, "HotCornerStatus", ""},
    };
    Described d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandDescription& got = d.get(c.name);
        std::vector<std::pair<std::string, std::string>> args;
        for (const auto& [key, type] : got.args) args.emplace_back(key, spell(type));
        EXPECT_EQ(args, c.args);
        std::string success = "-";
        // The dash stays when there is no result at all, as for snip_finish, while a result
        // without a success type becomes "()", as for install_update.
        if (got.result) success = got.result->success ? spell(*got.result->success) : "()";
        EXPECT_EQ(success, c.success);
        EXPECT_EQ(got.docs, c.docs);
    }
}

TEST(CommandDescriptions, FillTheRegistryWithEverySignatureType) {
    Described d;
    for (const char* name : {"AppError", "Settings", "SearchRequest", "SearchHit", "UpdateStatus", "Link",
                             "ImportOutcome", "ImportFailure", "ShareDefaults", "HotCornerConfig"}) {
        // Nothing is registered by the test itself, so these names can only come from describing
        // the commands.
        EXPECT_NE(d.types.find(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace tolvarin::ipc

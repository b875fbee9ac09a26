// Prints the program's commands as the front-end's bindings are generated
// from them: names in registration order, the argument keys a page sends in
// parameter order with their types, the result type, whether the shell
// answers the command at once, its doc comment, and the named wire types
// they refer to.
// Types are spelled as TypeScript types, which the bindings carry as JSDoc.
#include <iostream>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "ipc/commands/command_descriptions.h"
#include "ipc/type_registry.h"

namespace {

using namespace tolvarin::json;

// Declared ahead because spell and spell_record call each other: a record spells its field types,
// and a field type can itself be a record.
std::string spell(const TypeDesc& desc);

// Dumping through JSON adds the double quotes and escapes inner quotes and backslashes, so keys
// and enum values with unusual characters stay valid string literals.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// Builds an object type, with flattened fields joined in front as an intersection. A flattened
// reference Base plus an optional string field id gives Base & { "id"?: string }; a record with no
// fields gives { }.
std::string spell_record(const RecordDesc& record) {
    std::string fields;
    std::string flattened;
    for (const auto& field : record.fields) {
        if (field.flatten) {
            // The key of a flattened field is dropped, since its members sit at the same level as
            // the record's own.
            flattened += spell(*field.type) + " & ";
            continue;
        }
        if (!fields.empty()) fields += "; ";
        fields += quoted(field.key) + (field.optional ? "?: " : ": ") + spell(*field.type);
    }
    return flattened + "{ " + fields + (fields.empty() ? "}" : " }");
}

std::string spell(const TypeDesc& desc) {
    return std::visit(
        [](const auto& kind) -> std::string {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, Primitive>) {
                if (kind == Primitive::Bool) return "boolean";
                if (kind == Primitive::String) return "string";
                return "number";
            } else if constexpr (std::is_same_v<K, Nullable>) {
                return spell(*kind.inner) + " | null";
            } else if constexpr (std::is_same_v<K, ListOf>) {
                const std::string element = spell(*kind.element);
                // [] binds tighter than |, so an element spelled with a space is wrapped: string |
                // null becomes (string | null)[], while string becomes string[].
                return element.find(' ') == std::string::npos ? element + "[]" : "(" + element + ")[]";
            } else if constexpr (std::is_same_v<K, TypeRef>) {
                // Only the name is written, which also ends the recursion for a type that refers
                // to itself; main prints the shapes of the registry's entries separately.
                return kind.name;
            } else if constexpr (std::is_same_v<K, RecordDesc>) {
                return spell_record(kind);
            } else {
                std::string out;
                for (const auto& variant : kind.variants) {
                    if (variant.skip) continue;
                    out += (out.empty() ? "" : " | ") + quoted(variant.wire);
                }
                // With every variant skipped no value is possible, which TypeScript spells never.
                return out.empty() ? "never" : out;
            }
        },
        desc.kind);
}

}  // namespace

int main() {
    tolvarin::ipc::TypeRegistry types;
    // ordered_json keeps insertion order, so the keys print as written here instead of sorted.
    nlohmann::ordered_json commands = nlohmann::ordered_json::array();
    for (const auto& command : tolvarin::ipc::describe_commands(types)) {
        nlohmann::ordered_json args = nlohmann::ordered_json::array();
        for (const auto& [name, type] : command.args) args.push_back({{"name", name}, {"type", spell(type)}});
        // Stays "null" when the command has no result description or its result has no success
        // type.
        std::string result = "null";
        if (command.result && command.result->success) result = spell(*command.result->success);
        commands.push_back({{"name", command.name},
                            {"async", command.is_async},
                            {"args", std::move(args)},
                            {"result", result},
                            {"docs", command.docs}});
    }
    // Read after the loop above, because describe_commands is given the registry first.
    nlohmann::ordered_json named = nlohmann::ordered_json::array();
    for (const auto* entry : types.entries()) named.push_back({{"name", entry->name}, {"type", spell(entry->shape)}});
    std::cout << nlohmann::ordered_json{{"commands", std::move(commands)}, {"types", std::move(named)}}.dump(2) << '\n';
    return 0;
}

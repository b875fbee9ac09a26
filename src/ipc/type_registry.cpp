/*
 * Gives registered types their names, identities and documentation, and offers them for listing
 * and lookup. Docs are joined to a shape by key, so the keys in NamedType must match the wire
 * spelling exactly. Listing and lookup hand out pointers into slots_, not copies, so they must not
 * outlive the registry.
 */
#include "ipc/type_registry.h"

#include <algorithm>

namespace tolvarin::ipc {
namespace {

std::string_view docs_of(const NamedType& named, std::string_view member) {
    for (const auto& [key, docs] : named.member_docs) {
        if (key == member) return docs;
    }
    return {};
}

}  // namespace

bool operator==(const TypeEntry& a, const TypeEntry& b) {
    return a.name == b.name && a.docs == b.docs && a.deprecation == b.deprecation && a.shape == b.shape &&
           a.identity == b.identity && a.site == b.site;
}

std::string identity_of(const NamedType& type) {
    std::string out = "::tolvarin_lib";
    if (type.module != "tolvarin_lib") {
        out += "::";
        out += type.module;
    }
    return out + ":" + std::to_string(type.line) + ":" + std::to_string(type.column);
}

void TypeRegistry::name_shape(TypeEntry& entry, const NamedType& named) {
    // A shape that is neither a record nor an enum passes through unchanged.
    if (auto* record = std::get_if<json::RecordDesc>(&entry.shape.kind)) {
        record->name = entry.name;
        record->identity = entry.identity;
        for (auto& field : record->fields) field.docs = std::string(docs_of(named, field.key));
    } else if (auto* enumeration = std::get_if<json::EnumDesc>(&entry.shape.kind)) {
        enumeration->name = entry.name;
        enumeration->identity = entry.identity;
        for (auto& variant : enumeration->variants) variant.docs = std::string(docs_of(named, variant.wire));
    }
}

std::vector<const TypeEntry*> TypeRegistry::entries() const {
    std::vector<const TypeEntry*> out;
    for (const auto& [identity, slot] : slots_) {
        // A slot can exist for an identity without holding an entry; such slots are skipped.
        if (slot) out.push_back(&*slot);
    }
    std::ranges::sort(out, [](const TypeEntry* a, const TypeEntry* b) {
        // The identity breaks ties between equal names, which keeps the order independent of how
        // slots_ is walked.
        return a->name != b->name ? a->name < b->name : a->identity < b->identity;
    });
    return out;
}

const TypeEntry* TypeRegistry::find(std::string_view name) const {
    for (const auto& [identity, slot] : slots_) {
        // With two types of one name, the first in the order of slots_ is answered.
        if (slot && slot->name == name) return &*slot;
    }
    return nullptr;
}

}  // namespace tolvarin::ipc

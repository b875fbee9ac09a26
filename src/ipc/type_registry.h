#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json/type_desc.h"
#include "ipc/named_types.h"

namespace tolvarin::ipc {

// One named type as the front-end's declarations are written from it.
struct TypeEntry {
    std::string name;
    std::string docs;
    std::optional<std::string> deprecation;
    json::TypeDesc shape;
    std::string identity;  // "::tolvarin_lib::settings:120:46"
    std::string site;      // "src/core/settings/settings.h:120:46"
};

bool operator==(const TypeEntry& a, const TypeEntry& b);

std::string identity_of(const NamedType& type);

// The registry of named wire types. A type is entered once; a reference back
// to a type still being described finds its placeholder and stops there, so
// describing recursive types ends. Built and read on one thread at start-up.
class TypeRegistry {
public:
    // Makes sure T has an entry and answers the reference to it.
    template <class T>
    json::TypeRef reference() {
        const NamedType& named = named_type(std::type_identity<T>{});
        std::string identity = identity_of(named);
        if (!slots_.contains(identity)) {
            slots_.emplace(identity, std::nullopt);  // the placeholder
            TypeEntry entry = build<T>(named);
            slots_[identity] = std::move(entry);
        }
        return json::TypeRef{std::string(named.name), std::move(identity)};
    }

    // Builds T's entry and stores it, replacing whatever was there.
    template <class T>
    void register_direct() {
        const NamedType& named = named_type(std::type_identity<T>{});
        TypeEntry entry = build<T>(named);
        slots_.insert_or_assign(identity_of(named), std::move(entry));
    }

    std::size_t size() const { return slots_.size(); }
    // The complete entries, ordered by type name.
    std::vector<const TypeEntry*> entries() const;
    const TypeEntry* find(std::string_view name) const;

private:
    template <class T>
    TypeEntry build(const NamedType& named) {
        TypeEntry entry;
        entry.name = std::string(named.name);
        entry.docs = std::string(named.docs);
        entry.identity = identity_of(named);
        entry.site = std::string(named.file) + ":" + std::to_string(named.line) + ":" + std::to_string(named.column);
        entry.shape = json::describe_shape<T>(*this);
        name_shape(entry, named);
        return entry;
    }

    static void name_shape(TypeEntry& entry, const NamedType& named);

    std::map<std::string, std::optional<TypeEntry>> slots_;
};

}  // namespace tolvarin::ipc

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/json/wire_fields.h"
#include "core/json/wire_write.h"

namespace tolvarin::json {

// The shape of a wire type as the front-end's type declarations are written
// from it. Named types inside a shape appear only by reference; a collection
// (the IPC type registry) decides what a reference to a named type is.

enum class Primitive { Bool, String, U32, U64, Usize, F32, F64 };

struct TypeDesc;
using TypeDescPtr = std::shared_ptr<const TypeDesc>;

struct Nullable {
    TypeDescPtr inner;
};

struct ListOf {
    TypeDescPtr element;
};

struct TypeRef {
    std::string name;
    std::string identity;
    friend bool operator==(const TypeRef&, const TypeRef&) = default;
};

struct FieldDesc {
    std::string key;
    std::string docs;
    // The key may be left out when the record is read.
    bool optional = false;
    bool flatten = false;
    TypeDescPtr type;
};

struct VariantDesc {
    std::string wire;
    std::string docs;
    bool skip = false;
};

struct RecordDesc {
    std::string name;
    std::string identity;
    std::vector<FieldDesc> fields;
};

struct EnumDesc {
    std::string name;
    std::string identity;
    std::vector<VariantDesc> variants;
};

struct TypeDesc {
    std::variant<Primitive, Nullable, ListOf, TypeRef, RecordDesc, EnumDesc> kind;
};

bool operator==(const TypeDesc& a, const TypeDesc& b);

// The description of a member's type: primitives as they are, nullables and
// lists around their element, named types through collection.reference<T>().
template <class T, class Collection>
TypeDesc describe_use(Collection& collection, unsigned flags = 0) {
    if constexpr (std::is_same_v<T, bool>) {
        return {Primitive::Bool};
    } else if constexpr (std::is_same_v<T, float>) {
        return {Primitive::F32};
    } else if constexpr (std::is_same_v<T, double>) {
        return {Primitive::F64};
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return {Primitive::U32};
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) == 8) {
        return {(flags & kPointerWidth) ? Primitive::Usize : Primitive::U64};
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                         std::is_same_v<T, std::filesystem::path>) {
        return {Primitive::String};
    } else if constexpr (detail::IsOptional<T>::value) {
        return {Nullable{std::make_shared<const TypeDesc>(describe_use<typename T::value_type>(collection, flags))}};
    } else if constexpr (detail::IsVector<T>::value) {
        return {ListOf{std::make_shared<const TypeDesc>(describe_use<typename T::value_type>(collection, flags))}};
    } else if constexpr (WireNamed<T>) {
        return {collection.template reference<T>()};
    } else {
        static_assert(!sizeof(T), "no description for this type");
    }
}

// The shape of a named type itself, without name, identity or documentation
// (the registry adds those).
template <class T, class Collection>
TypeDesc describe_shape(Collection& collection) {
    if constexpr (WireEnum<T>) {
        EnumDesc out;
        for (const auto& v : wire_variants(std::type_identity<T>{})) out.variants.push_back({std::string(v.wire), {}});
        return {std::move(out)};
    } else if constexpr (WireRecord<T>) {
        RecordDesc out;
        for_each_field<T>([&](const auto& f) {
            using Member = typename std::remove_cvref_t<decltype(f)>::type;
            FieldDesc field;
            field.key = std::string(f.key);
            field.optional = (f.flags & kOmittable) != 0;
            field.type = std::make_shared<const TypeDesc>(describe_use<Member>(collection, f.flags));
            out.fields.push_back(std::move(field));
        });
        return {std::move(out)};
    } else if constexpr (WireViaRecord<T>) {
        using Record = std::remove_cvref_t<decltype(wire_record(std::declval<const T&>()))>;
        return describe_shape<Record>(collection);
    } else {
        static_assert(!sizeof(T), "not a named wire type");
    }
}

}  // namespace tolvarin::json

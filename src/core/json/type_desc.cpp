/*
 * Compares type descriptions by value, all the way down. operator== visits both variants at once
 * with SameKind, whose overloads pass child pointers to same(), and same() calls operator== again
 * on what they point to. A TypeRef is compared by name and identity without being followed, so the
 * recursion stops at named types.
 */
#include "core/json/type_desc.h"

namespace tolvarin::json {
namespace {

bool same(const TypeDescPtr& a, const TypeDescPtr& b) {
    // If either side is null, only two nulls are equal; this also keeps the dereference below from
    // seeing a null.
    if (!a || !b) return a == b;
    return *a == *b;
}

struct SameKind {
    bool operator()(Primitive a, Primitive b) const { return a == b; }
    bool operator()(const Nullable& a, const Nullable& b) const { return same(a.inner, b.inner); }
    bool operator()(const ListOf& a, const ListOf& b) const { return same(a.element, b.element); }
    bool operator()(const TypeRef& a, const TypeRef& b) const { return a == b; }
    bool operator()(const RecordDesc& a, const RecordDesc& b) const {
        if (a.name != b.name || a.identity != b.identity || a.fields.size() != b.fields.size()) return false;
        for (std::size_t i = 0; i < a.fields.size(); ++i) {
            // Fields are matched by position, so the same fields in another order make a different
            // record.
            const FieldDesc& x = a.fields[i];
            const FieldDesc& y = b.fields[i];
            if (x.key != y.key || x.docs != y.docs || x.optional != y.optional || x.flatten != y.flatten ||
                !same(x.type, y.type)) {
                return false;
            }
        }
        return true;
    }
    bool operator()(const EnumDesc& a, const EnumDesc& b) const {
        if (a.name != b.name || a.identity != b.identity || a.variants.size() != b.variants.size()) return false;
        for (std::size_t i = 0; i < a.variants.size(); ++i) {
            const VariantDesc& x = a.variants[i];
            const VariantDesc& y = b.variants[i];
            if (x.wire != y.wire || x.docs != y.docs || x.skip != y.skip) return false;
        }
        return true;
    }
    // Overload resolution prefers the exact non-template overloads, so this one takes pairs of
    // different alternatives, such as ListOf against Nullable. A new alternative without its own
    // overload would land here too and never equal itself.
    template <class A, class B>
    bool operator()(const A&, const B&) const {
        return false;
    }
};

}  // namespace

bool operator==(const TypeDesc& a, const TypeDesc& b) { return std::visit(SameKind{}, a.kind, b.kind); }

}  // namespace tolvarin::json

/*
 * Ties the search records to their wire names with constexpr tables that pair each key with a
 * member pointer or an enum value. The std::type_identity argument only picks the overload, so no
 * record has to be built to ask for its table. Results hold hits, and hits hold snippet parts and
 * a field, so the tables nest as the records do.
 */
#pragma once

#include "core/json/wire_fields.h"
#include "library/search/search_request.h"
#include "library/search/snippet.h"

// The wire forms of the search records, kept apart from the search itself so
// that the two change independently. Include this header wherever a search
// record is written, read or described.
namespace tolvarin::search {

// The query alone is not marked omittable. A member added to SearchRequest needs its own entry
// here, since the struct does not fill the table.
constexpr auto wire_fields(std::type_identity<SearchRequest>) {
    return std::tuple{
        json::field("query", &SearchRequest::query),
        json::field("kinds", &SearchRequest::kinds, json::kOmittable),
        json::field("project", &SearchRequest::project, json::kOmittable),
        json::field("archivedOnly", &SearchRequest::archived_only, json::kOmittable),
        json::field("limit", &SearchRequest::limit, json::kOmittable),
    };
}

// The size is written out: a fifth pair fails to compile until the 4 is raised, but a new
// enumerator without a pair does not.
constexpr auto wire_variants(std::type_identity<SearchField>) {
    return std::array<json::Variant<SearchField>, 4>{{
        {SearchField::Title, "title"},
        {SearchField::Output, "output"},
        {SearchField::Transcript, "transcript"},
        {SearchField::Project, "project"},
    }};
}

constexpr auto wire_fields(std::type_identity<SnippetPart>) {
    return std::tuple{
        json::field("text", &SnippetPart::text),
        json::field("hit", &SnippetPart::hit),
    };
}

constexpr auto wire_fields(std::type_identity<SearchHit>) {
    return std::tuple{
        json::field("project", &SearchHit::project),
        json::field("folder", &SearchHit::folder),
        json::field("title", &SearchHit::title),
        json::field("kind", &SearchHit::kind),
        json::field("archived", &SearchHit::archived),
        json::field("field", &SearchHit::field),
        json::field("snippet", &SearchHit::snippet),
    };
}

constexpr auto wire_fields(std::type_identity<SearchResults>) {
    return std::tuple{
        json::field("hits", &SearchResults::hits),
        json::field("total", &SearchResults::total),
        json::field("terms", &SearchResults::terms),
    };
}

}  // namespace tolvarin::search

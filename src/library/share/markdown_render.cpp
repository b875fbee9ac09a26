#include "library/share/markdown_render.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include "core/files/atomic.h"
#include "core/proxy/proxy_text.h"
#include "library/share/base64.h"
#include "library/share/shot_refs.h"
#include "recording/screenshots/shot_names.h"

namespace tolvarin::share {
namespace {

struct ParserFree {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct CharFree {
    void operator()(char* s) const { std::free(s); }
};

constexpr std::string_view kPngDataPrefix = "data:image/png;base64,";
constexpr std::string_view kAllowedLinks[] = {"https://", "http://", "mailto:", "#"};
constexpr const char* kExtensions[] = {"table", "strikethrough", "tasklist"};

std::string_view url_of(cmark_node* node) {
    const char* url = cmark_node_get_url(node);
    return url ? std::string_view(url) : std::string_view();
}

bool allowed_link(std::string_view destination) {
    while (!destination.empty() && (destination.front() == ' ' || (destination.front() >= '\t' && destination.front() <= '\r'))) {
        destination.remove_prefix(1);
    }
    const std::string lower = proxy::text::ascii_lower(destination.substr(0, 8));
    for (std::string_view prefix : kAllowedLinks) {
        if (std::string_view(lower).starts_with(prefix)) return true;
    }
    return false;
}

// The file's bytes, opened as a regular file and never through a link.
std::optional<std::string> read_shot(const std::filesystem::path& path) {
    auto file = atomic::open_regular_under(path, std::nullopt);
    if (!file) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(file->metadata.st_size);
    auto bytes = atomic::read_up_to(file->fd.get(), size, size);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The destination a kept screenshot image gets, or none to drop the image.
std::optional<std::string> image_target(std::string_view name, const Images& images) {
    if (!screenshots::valid_name(name)) return std::nullopt;
    if (const auto* embedded = std::get_if<Embedded>(&images)) {
        const auto it = embedded->files.find(std::string(name));
        if (it == embedded->files.end()) return std::nullopt;
        const std::optional<std::string> bytes = read_shot(it->second);
        if (!bytes) return std::nullopt;
        return std::string(kPngDataPrefix) + base64(*bytes);
    }
    if (const auto* linked = std::get_if<Linked>(&images)) {
        if (!linked->names.contains(std::string(name))) return std::nullopt;
        return std::string(name);
    }
    return std::nullopt;
}

// Raw HTML as a text node, so the writer escapes it. A block of HTML needs
// a block to hold its text.
void neutralise_html(cmark_node* node) {
    const char* literal = cmark_node_get_literal(node);
    cmark_node* text = cmark_node_new(CMARK_NODE_TEXT);
    cmark_node_set_literal(text, literal ? literal : "");
    if (cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK) {
        cmark_node* paragraph = cmark_node_new(CMARK_NODE_PARAGRAPH);
        cmark_node_append_child(paragraph, text);
        cmark_node_replace(node, paragraph);
    } else {
        cmark_node_replace(node, text);
    }
    cmark_node_free(node);
}

// A refused link leaves its label in its place.
void unwrap(cmark_node* link) {
    while (cmark_node* child = cmark_node_first_child(link)) {
        cmark_node_insert_before(link, child);
    }
    cmark_node_free(link);
}

// Filters the tree below `parent`. Working on the tree rather than on a
// stream of events means a dropped image takes its whole alternative text
// with it, nested images included, and can never leave an unmatched end.
void filter_children(cmark_node* parent, const Images& images) {
    cmark_node* child = cmark_node_first_child(parent);
    while (child) {
        cmark_node* next = cmark_node_next(child);
        switch (cmark_node_get_type(child)) {
            case CMARK_NODE_HTML_BLOCK:
            case CMARK_NODE_HTML_INLINE:
                neutralise_html(child);
                break;
            case CMARK_NODE_LINK:
                filter_children(child, images);
                if (!allowed_link(url_of(child))) unwrap(child);
                break;
            case CMARK_NODE_IMAGE:
                if (const auto target = image_target(url_of(child), images)) {
                    cmark_node_set_url(child, target->c_str());
                    filter_children(child, images);
                } else {
                    cmark_node_free(child);
                }
                break;
            default:
                filter_children(child, images);
                break;
        }
        child = next;
    }
}

}  // namespace

std::string render_markdown(std::string_view markdown, const Images& images) {
    // The extension registry is process-wide and filled once.
    static std::once_flag registered;
    std::call_once(registered, cmark_gfm_core_extensions_ensure_registered);

    std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    for (const char* name : kExtensions) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
            cmark_parser_attach_syntax_extension(parser.get(), ext);
        }
    }
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));
    filter_children(document.get(), images);
    // The default options keep the writer's own safe mode as a second line
    // of defence: raw HTML it meets would be omitted, unsafe URLs emptied.
    std::unique_ptr<char, CharFree> html(
        cmark_render_html(document.get(), CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser.get())));
    return html ? std::string(html.get()) : std::string();
}

FormattedText formatted(std::string_view markdown) {
    FormattedText out;
    out.text = retarget_shots(markdown, [](std::string_view) { return false; });
    out.html = render_markdown(out.text, Omitted{});
    return out;
}

}  // namespace tolvarin::share

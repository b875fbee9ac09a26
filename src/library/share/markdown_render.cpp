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
#include "library/share/table_limits.h"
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
// a block to hold its text. Answers the node now in its place.
cmark_node* neutralise_html(cmark_node* node) {
    const char* literal = cmark_node_get_literal(node);
    cmark_node* text = cmark_node_new(CMARK_NODE_TEXT);
    cmark_node_set_literal(text, literal ? literal : "");
    cmark_node* replacement = text;
    if (cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK) {
        replacement = cmark_node_new(CMARK_NODE_PARAGRAPH);
        cmark_node_append_child(replacement, text);
    }
    cmark_node_replace(node, replacement);
    cmark_node_free(node);
    return replacement;
}

// The node after `node` and everything below it, in document order, without
// leaving `root`.
cmark_node* next_after(cmark_node* node, cmark_node* root) {
    while (node != root) {
        if (cmark_node* next = cmark_node_next(node)) return next;
        node = cmark_node_parent(node);
    }
    return nullptr;
}

// Filters the tree below `root` in document order. Working on the tree
// rather than on a stream of events means a dropped image takes its whole
// alternative text with it, nested images included, and can never leave an
// unmatched end. The walk follows the tree's own links instead of recursing,
// since a document may nest quotes, lists or emphasis tens of thousands deep.
void filter_tree(cmark_node* root, const Images& images) {
    cmark_node* node = cmark_node_first_child(root);
    while (node) {
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_HTML_BLOCK:
            case CMARK_NODE_HTML_INLINE:
                node = next_after(neutralise_html(node), root);
                continue;
            case CMARK_NODE_LINK:
                if (!allowed_link(url_of(node))) {
                    // A refused link leaves its label in its place; the label
                    // is filtered next, where it now stands.
                    cmark_node* label = cmark_node_first_child(node);
                    cmark_node* after = label ? label : next_after(node, root);
                    while (cmark_node* child = cmark_node_first_child(node)) cmark_node_insert_before(node, child);
                    cmark_node_free(node);
                    node = after;
                    continue;
                }
                break;
            case CMARK_NODE_IMAGE:
                if (const auto target = image_target(url_of(node), images)) {
                    cmark_node_set_url(node, target->c_str());
                } else {
                    cmark_node* after = next_after(node, root);
                    cmark_node_free(node);
                    node = after;
                    continue;
                }
                break;
            default:
                break;
        }
        cmark_node* first = cmark_node_first_child(node);
        node = first ? first : next_after(node, root);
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
    const std::string limited = limit_tables(markdown);
    cmark_parser_feed(parser.get(), limited.data(), limited.size());
    std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));
    filter_tree(document.get(), images);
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

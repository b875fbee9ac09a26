#include "library/share/markdown_html.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <md4c.h>

#include "core/proxy/proxy_text.h"
#include "library/share/html_entities.h"
#include "library/share/html_writer.h"
#include "library/share/reader_bounds.h"
#include "library/share/table_rows.h"
#include "recording/screenshots/shot_names.h"

namespace tolvarin::share {
namespace {

constexpr std::string_view kAllowedLinks[] = {"https://", "http://", "mailto:", "#"};
// CommonMark with exactly the GitHub tables, strikethrough and task lists.
constexpr unsigned kParserFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;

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

bool shown(std::string_view name, const ShotChoice& shots) {
    return shots.mode != ShotChoice::Mode::Omitted && screenshots::valid_name(name) &&
           shots.names.contains(std::string(name));
}

// Sits between the reader and the writer and passes on only what may reach
// the page: raw HTML as text, links to the web, mail and the page itself,
// and the screenshots the mode allows. The reader is linear in the length of
// the text whatever its shape, and this keeps no more than a small record
// per open block and per open span.
class EventFilter {
public:
    // `stand_ins`, when the pre-pass put any in the source: the page shows
    // the characters they stand for.
    EventFilter(std::string_view source, const ShotChoice& shots, const StandIns* stand_ins, std::size_t budget)
        : source_(source), shots_(shots), stand_ins_(stand_ins) {
        // A page is mostly the text with some tags around it.
        writer_.reserve(std::min(budget, source.size() + source.size() / 2));
        writer_.set_budget(budget);
    }

    bool past_budget() const { return writer_.past_budget(); }

    int enter_block(MD_BLOCKTYPE type, void* detail) {
        close_spans();
        Block block{static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(type)};
        if (type == MD_BLOCK_UL) block.tight = static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight != 0;
        if (type == MD_BLOCK_OL) block.tight = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->is_tight != 0;
        if (type == MD_BLOCK_HTML) {
            // Raw HTML becomes a paragraph of its text, and like any
            // paragraph it goes without tags right inside a tight list.
            block.shown_as = in_tight_item() ? kHidden : static_cast<std::uint8_t>(MD_BLOCK_P);
        }
        blocks_.push_back(block);
        if (block.shown_as == kHidden) return 0;
        if (type == MD_BLOCK_CODE && stand_ins_) {
            MD_BLOCK_CODE_DETAIL code = *static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
            code.lang = lang_.set(text_of(code.lang));
            writer_.enter_block(type, &code);
            return 0;
        }
        writer_.enter_block(static_cast<MD_BLOCKTYPE>(block.shown_as), detail);
        return 0;
    }

    int leave_block(MD_BLOCKTYPE, void* detail) {
        close_spans();
        if (blocks_.empty()) return 0;
        const Block block = blocks_.back();
        blocks_.pop_back();
        if (block.shown_as != kHidden) writer_.leave_block(static_cast<MD_BLOCKTYPE>(block.shown_as), detail);
        return 0;
    }

    int enter_span(MD_SPANTYPE type, void* detail) {
        if (dropping()) {
            spans_.push_back({type, false});
            return 0;
        }
        if (type == MD_SPAN_A) {
            const auto* link = static_cast<MD_SPAN_A_DETAIL*>(detail);
            std::string href = text_of(link->href);
            const bool allowed = allowed_link(href);
            spans_.push_back({type, allowed});
            if (!allowed) return 0;
            if (stand_ins_) {
                const MD_SPAN_A_DETAIL kept{target_.set(std::move(href)), title_.set(text_of(link->title))};
                writer_.enter_span(type, &kept);
            } else {
                writer_.enter_span(type, detail);
            }
            return 0;
        }
        if (type == MD_SPAN_IMG) {
            auto* image = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            std::string name = text_of(image->src);
            if (!shown(name, shots_)) {
                dropped_image_ = spans_.size();
                spans_.push_back({type, false});
                return 0;
            }
            MD_SPAN_IMG_DETAIL kept = *image;
            if (stand_ins_) kept.title = title_.set(text_of(image->title));
            if (shots_.mode == ShotChoice::Mode::Embedded) {
                writer_.enter_image_to_fill(name, kept);
            } else {
                kept.src = target_.set(std::move(name));
                writer_.enter_span(type, &kept);
            }
            spans_.push_back({type, true});
            return 0;
        }
        writer_.enter_span(type, detail);
        spans_.push_back({type, true});
        return 0;
    }

    int leave_span(MD_SPANTYPE type, void*) {
        // The reader can end a span it never started (an emphasis mark
        // inside a link destination, for one); such an end is not passed on,
        // so every element on the page is closed where it was opened.
        if (!spans_.empty() && spans_.back().type == type) close_span();
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
        if (dropping()) return 0;
        std::string_view piece(text, size);
        if (type == MD_TEXT_HTML && !blocks_.empty() && blocks_.back().type == MD_BLOCK_HTML) {
            piece = with_trailing_blanks(piece);
        }
        const MD_TEXTTYPE written = type == MD_TEXT_HTML ? MD_TEXT_NORMAL : type;
        // A character reference is the document's own text, written by the
        // writer as the character it names.
        if (!stand_ins_ || type == MD_TEXT_ENTITY || type == MD_TEXT_NULLCHAR || !stand_ins_->held_in(piece)) {
            writer_.text(written, piece);
            return 0;
        }
        if (written != MD_TEXT_NORMAL) {
            restored_.clear();
            stand_ins_->restore(piece, restored_);
            writer_.text(written, restored_);
            return 0;
        }
        // A line's quote markers past its bound: the first one is stood in
        // and the rest follow it as text. In a paragraph they go out as
        // themselves, which text may hold, rather than as "&gt;": a line of a
        // hundred of them would otherwise take four bytes of the page each.
        const std::string_view quote = stand_ins_->of('>');
        for (std::size_t at = 0;;) {
            const std::size_t next = piece.find(quote, at);
            restored_.clear();
            stand_ins_->restore(piece.substr(at, next == std::string_view::npos ? next : next - at), restored_);
            writer_.text(written, restored_);
            if (next == std::string_view::npos) return 0;
            std::size_t end = next + quote.size();
            while (end < piece.size() && (piece[end] == '>' || piece[end] == ' ' || piece[end] == '\t')) ++end;
            markers_.assign(1, '>');
            markers_ += piece.substr(next + quote.size(), end - next - quote.size());
            writer_.quote_markers(markers_);
            at = end;
        }
    }

    std::string take() { return writer_.take(); }

private:
    struct Span {
        MD_SPANTYPE type;
        bool written;
    };

    bool dropping() const { return dropped_image_ != kNone; }

    void close_span() {
        const Span span = spans_.back();
        spans_.pop_back();
        if (dropped_image_ == spans_.size()) dropped_image_ = kNone;
        if (span.written) writer_.leave_span(span.type, nullptr);
    }

    // Spans still open when a block starts or ends were left open by the
    // reader; they end there.
    void close_spans() {
        while (!spans_.empty()) close_span();
    }

    // One byte each, since a document may nest millions of blocks.
    static constexpr std::uint8_t kHidden = 0xFF;
    struct Block {
        std::uint8_t type;      // an MD_BLOCKTYPE
        std::uint8_t shown_as;  // the MD_BLOCKTYPE the writer is given, or kHidden
        bool tight = false;     // of a list
    };

    // The reader drops the spaces that end a line of raw HTML when they
    // could make a line break elsewhere; the page has always shown the
    // line as written.
    std::string_view with_trailing_blanks(std::string_view piece) const {
        // Text the reader made up, such as a decoded character, lies outside
        // the source and has no blanks after it.
        const auto at = reinterpret_cast<std::uintptr_t>(piece.data());
        const auto begin = reinterpret_cast<std::uintptr_t>(source_.data());
        if (at < begin || at + piece.size() > begin + source_.size()) return piece;
        const std::size_t end = at - begin + piece.size();
        std::size_t blanks = end;
        while (blanks < source_.size() && (source_[blanks] == ' ' || source_[blanks] == '\t')) ++blanks;
        if (blanks == end || (blanks < source_.size() && source_[blanks] != '\n' && source_[blanks] != '\r')) return piece;
        return std::string_view(piece.data(), piece.size() + (blanks - end));
    }

    bool in_tight_item() const {
        const std::size_t n = blocks_.size();
        return n >= 2 && blocks_[n - 1].type == MD_BLOCK_LI && blocks_[n - 2].tight;
    }

    // The text of an attribute as the page is to show it.
    std::string text_of(const MD_ATTRIBUTE& attribute) const {
        if (!stand_ins_) return attribute_text(attribute);
        return attribute_text(attribute, [this](std::string_view piece, std::string& out) { stand_ins_->restore(piece, out); });
    }

    // An attribute of one plain piece of text, kept alive by the filter
    // while the writer reads it.
    class PlainAttribute {
    public:
        MD_ATTRIBUTE set(std::string text) {
            text_ = std::move(text);
            offsets_[1] = static_cast<MD_OFFSET>(text_.size());
            return MD_ATTRIBUTE{text_.data(), static_cast<MD_SIZE>(text_.size()), types_, offsets_};
        }

    private:
        std::string text_;
        MD_TEXTTYPE types_[1] = {MD_TEXT_NORMAL};
        MD_OFFSET offsets_[2] = {0, 0};
    };

    std::string_view source_;
    const ShotChoice& shots_;
    const StandIns* stand_ins_;
    HtmlWriter writer_;
    std::vector<Block> blocks_;
    std::vector<Span> spans_;
    // Where in `spans_` the image being dropped is: everything until it
    // ends, its alternative text and the images in it, goes with it.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t dropped_image_ = kNone;
    PlainAttribute target_;  // of a link or an image
    PlainAttribute title_;
    PlainAttribute lang_;    // of code
    std::string restored_;   // a piece of text with its stand-ins undone
    std::string markers_;    // quote markers past a bound
};

// The reader ends a line at CR, LF or CR LF alike; the passes before it
// read lines at LF. With every line end one LF they all see the lines the
// reader sees, and the page is the same: no line end reaches it as written.
std::string with_lf_line_ends(std::string_view text) {
    if (text.find('\r') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

// CommonMark reads a NUL byte as U+FFFD. Replacing them before reading
// gives the same page and spares the reader a mark for every one of them.
std::string without_nul(std::string text) {
    if (text.find('\0') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\0') {
            out += kReplacementCharacter;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string plain_html(std::string_view markdown) {
    const std::string text = without_nul(std::string(markdown));
    const auto ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto ascii_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out = "<p>";
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Only what a browser would take for the start of a reference or a
        // tag is written as a reference; quotes, ">" and a lone "&" or "<"
        // are text where they stand. So this page, the one every document
        // can fall back to, is at most three times the document, whatever
        // it holds.
        if (c == '&' && (ascii_letter(next) || ascii_digit(next) || next == '#')) {
            out += "&amp;";
        } else if (c == '<' && (ascii_letter(next) || next == '!' || next == '/' || next == '?')) {
            out += "&lt;";
        } else {
            out += c;
        }
    }
    out += "</p>\n";
    return out;
}

MarkdownHtml markdown_html(std::string_view markdown, const ShotChoice& shots, std::size_t budget) {
    BoundText bound = bound_reader_load(prepare_tables(with_lf_line_ends(markdown)));
    if (bound.plain) {
        std::string plain = plain_html(markdown);
        if (plain.size() > budget) return {{}, HtmlStop::PastBudget};
        return {std::move(plain), HtmlStop::None};
    }
    const std::string prepared = without_nul(std::move(bound.markdown));
    EventFilter filter(prepared, shots, bound.stand_ins ? &*bound.stand_ins : nullptr, budget);
    // Each event answers whether the page is still within its budget; a
    // non-zero answer stops the reader there.
    MD_PARSER parser{};
    parser.flags = kParserFlags;
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
        auto* f = static_cast<EventFilter*>(self);
        return f->enter_block(type, detail) | static_cast<int>(f->past_budget());
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
        auto* f = static_cast<EventFilter*>(self);
        return f->leave_block(type, detail) | static_cast<int>(f->past_budget());
    };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
        auto* f = static_cast<EventFilter*>(self);
        return f->enter_span(type, detail) | static_cast<int>(f->past_budget());
    };
    parser.leave_span = [](MD_SPANTYPE type, void* detail, void* self) {
        auto* f = static_cast<EventFilter*>(self);
        return f->leave_span(type, detail) | static_cast<int>(f->past_budget());
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
        auto* f = static_cast<EventFilter*>(self);
        return f->text(type, text, size) | static_cast<int>(f->past_budget());
    };
    // The reader measures a text in 32 bits and fails only when memory runs
    // out; a text it cannot take still reaches the page, as plain text.
    if (prepared.size() > std::numeric_limits<MD_SIZE>::max()) return {{}, HtmlStop::Failed};
    const int result = md_parse(prepared.data(), static_cast<MD_SIZE>(prepared.size()), &parser, &filter);
    if (filter.past_budget()) return {{}, HtmlStop::PastBudget};
    if (result != 0) return {{}, HtmlStop::Failed};
    return {filter.take(), HtmlStop::None};
}

}  // namespace tolvarin::share

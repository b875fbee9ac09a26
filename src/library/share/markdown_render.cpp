/*
 * Turns Markdown into an HTML fragment by handing it to a separate renderer process and finishing
 * the page that comes back. The image setting is first reduced to a mode and a set of names, which
 * travel in the request with the output limit and the text. For embedded screenshots the returned
 * page holds marks, which are swapped for real image openings here. An error on this path ends in
 * the same fallback, the document as plain text.
 */
#include "library/share/markdown_render.h"

#include <memory>

#include "core/log/stderr_logger.h"
#include "library/share/html_writer.h"
#include "library/share/markdown_html.h"
#include "library/share/renderer_request.h"
#include "library/share/shot_refs.h"

namespace tolvarin::share {
namespace {

ShotChoice shot_choice(const Images& images) {
    ShotChoice choice;
    if (const auto* embedded = std::get_if<Embedded>(&images)) {
        choice.mode = ShotChoice::Mode::Embedded;
        // Only the screenshots whose files can be read are shown; the
        // renderer needs to know which before it meets them.
        for (const auto& [name, path] : embedded->files) {
            if (embedded->shots->readable(name, path)) choice.names.insert(name);
        }
    } else if (const auto* linked = std::get_if<Linked>(&images)) {
        choice.mode = ShotChoice::Mode::Linked;
        choice.names = linked->names;
    }
    // Omitted images match neither branch and keep the default mode with no names.
    return choice;
}

// The renderer's page with the image marks it left replaced by each image's
// opening, counting a use of the screenshot at every mark as the page is
// read; nothing when a mark names no screenshot of the page.
std::optional<std::string> with_images(std::string_view page, const Embedded& embedded) {
    HtmlWriter writer;
    std::size_t at = 0;
    for (;;) {
        const std::size_t mark = page.find(kImageMark, at);
        if (mark == std::string_view::npos) break;
        // The length is given because the first byte is NUL, which would otherwise end the literal
        // and leave nothing to search for.
        const std::size_t end = page.find_first_of(std::string_view("\0\1", 2), mark + 1);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string name(page.substr(mark + 1, end - mark - 1));
        const auto file = embedded.files.find(name);
        if (file == embedded.files.end()) return std::nullopt;
        const std::optional<EmbeddedShots::Use> use = embedded.shots->use(name, file->second);
        if (!use) return std::nullopt;
        writer.verbatim(page.substr(at, mark - at));
        // A name closed by the mark byte itself gets an opening; one closed by the other byte only
        // counts a use. With a mark at 2 and its end at 8, the name is bytes 3 to 7 and copying
        // resumes at 9.
        if (page[end] == kImageMark) writer.image_opening(use->src, use->css_class);
        at = end + 1;
    }
    writer.verbatim(page.substr(at));
    return writer.take();
}

void log_plain(const std::string& why) {
    static logging::StderrLogger logger(nullptr);
    logger.line("The shared document is shown as plain text: its Markdown renderer " + why);
}

}  // namespace

std::string render_markdown(std::string_view markdown, const Images& images) {
    return render_markdown(markdown, images, renderer_limits(markdown.size()));
}

std::string render_markdown(std::string_view markdown, const Images& images, const RendererLimits& limits) {
    const ShotChoice choice = shot_choice(images);
    std::expected<std::string, std::string> page =
        run_renderer(encode_request(choice, limits.output_bytes, markdown), limits);
    if (page && choice.mode == ShotChoice::Mode::Embedded) {
        std::optional<std::string> filled = with_images(*page, std::get<Embedded>(images));
        if (filled) {
            page = std::move(*filled);
        } else {
            // Turned into an error so that a half-filled page is dropped for the fallback below.
            page = std::unexpected("marked an image that is not on the page");
        }
    }
    if (!page) {
        log_plain(page.error());
        return plain_html(markdown);
    }
    return std::move(*page);
}

FormattedText formatted(std::string_view markdown) {
    FormattedText out;
    out.text = retarget_shots(markdown, [](std::string_view) { return false; });
    // Renders the stripped text, not the original, since the plain-text fallback would show any
    // reference left in it.
    out.html = render_markdown(out.text, Omitted{});
    return out;
}

}  // namespace tolvarin::share

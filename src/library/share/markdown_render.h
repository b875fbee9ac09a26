#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "library/share/embedded_shots.h"
#include "library/share/renderer_process.h"

// Markdown of a recording turned into HTML that is safe to open in a
// browser: raw HTML shows as text, links only to the web, mail and anchors of
// the page, and no image but the recording's own screenshots.
namespace tolvarin::share {

// How screenshot images are rendered.
struct Embedded {
    // Screenshot file name to the full path of its file; an image becomes a
    // data: URI of the file's bytes.
    std::map<std::string, std::filesystem::path> files;
    // The uses so far on the page, which all its documents share; past its
    // first uses a screenshot is shown through the rules of `shots->style()`.
    std::shared_ptr<EmbeddedShots> shots = std::make_shared<EmbeddedShots>();
};
struct Linked {
    // Screenshot file names that lie beside the page.
    std::set<std::string> names;
};
struct Omitted {};
using Images = std::variant<Embedded, Linked, Omitted>;

// CommonMark with tables, strikethrough and task lists; an HTML fragment.
// The renderer runs in a process of its own under `renderer_limits` of the
// document; when it reaches a limit or fails in any way, the fragment is the
// document as plain text, and the log says why.
std::string render_markdown(std::string_view markdown, const Images& images);
std::string render_markdown(std::string_view markdown, const Images& images, const RendererLimits& limits);

// Text that leaves the share dialog without its screenshots.
struct FormattedText {
    std::string html;  // the rendered text, without images
    std::string text;  // the Markdown without any screenshot reference
};

FormattedText formatted(std::string_view markdown);

}  // namespace tolvarin::share

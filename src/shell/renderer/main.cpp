// tolvarin-markdown: renders one shared document's Markdown as HTML. The
// program starts it for every document (library/share/renderer_process.h)
// under limits on its processor time, memory and output, so a document that
// would take the reader too long or too much ends here and not in the
// program. Reads the request (library/share/renderer_request.h) from its
// standard input and writes the page to its standard output.
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>

#include "library/share/markdown_html.h"
#include "library/share/renderer_request.h"

namespace {

using namespace tolvarin::share;

bool read_all(int fd, std::string& out) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int render() {
    std::string input;
    if (!read_all(STDIN_FILENO, input)) return kRendererFailed;
    const std::optional<RendererRequest> request = decode_request(input);
    if (!request) return kRendererBadRequest;
    const MarkdownHtml page = markdown_html(request->markdown, request->shots, request->budget);
    switch (page.stop) {
        case HtmlStop::PastBudget:
            return kRendererPastBudget;
        case HtmlStop::Failed:
            return kRendererFailed;
        case HtmlStop::None:
            break;
    }
    return write_all(STDOUT_FILENO, page.html) ? 0 : kRendererFailed;
}

}  // namespace

int main() {
    try {
        return render();
    } catch (const std::bad_alloc&) {
        return kRendererOutOfMemory;
    } catch (...) {
        return kRendererFailed;
    }
}

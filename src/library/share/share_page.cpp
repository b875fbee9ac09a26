/*
 * Joins a constant head and style sheet with the caller's text into one complete HTML document.
 * page takes plain text for the title and the meta line and runs both through escape_html, but
 * expects its sections to be finished HTML.
 */
#include "library/share/share_page.h"

namespace tolvarin::share {
namespace {

// Leaves the head element open, since page still adds the title and the styles. A policy in a meta
// element governs only what follows it, so it stands before the style element. Without
// 'unsafe-inline' the page's own rules would be dropped; data: admits embedded images.
constexpr std::string_view kHead =
    "<!doctype html>\n"
    "<html>\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: 'self'; "
    "style-src 'unsafe-inline'\">\n";

// Colours go through variables, so the dark theme only redefines those five; print sets the body
// to black on white directly, whichever theme is on.
constexpr std::string_view kStyle =
    ":root{color-scheme:light dark;--bg:#fff;--text:#1d1d1f;--muted:#6e6e73;--line:#e3e3e8;--code:#f4f4f6}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#141415;--text:#f2f2f0;--muted:#8a8a8e;--line:#2c2c30;"
    "--code:#1f1f22}}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0;background:var(--bg);color:var(--text);font:16px/1.6 -apple-system,BlinkMacSystemFont,"
    "\"Segoe UI\",Roboto,Helvetica,Arial,sans-serif;-webkit-text-size-adjust:100%}\n"
    "main{max-width:760px;margin:0 auto;padding:48px 24px 64px}\n"
    ".meta{margin:0 0 32px;color:var(--muted);font-size:14px}\n"
    "h1,h2,h3{line-height:1.25;letter-spacing:-.01em;text-wrap:balance}\n"
    "h1{font-size:30px;margin:0 0 16px}h2{font-size:22px;margin:32px 0 12px}h3{font-size:18px;margin:24px 0 8px}\n"
    "a{color:inherit}\n"
    "img{display:block;max-width:100%;height:auto;margin:16px 0;border-radius:10px;border:1px solid var(--line)}\n"
    "section+section{margin-top:48px;padding-top:32px;border-top:1px solid var(--line)}\n"
    "table{border-collapse:collapse;display:block;overflow-x:auto}th,td{border:1px solid var(--line);"
    "padding:6px 10px;text-align:left}\n"
    "code{background:var(--code);border-radius:5px;padding:1px 5px;font:.9em ui-monospace,SFMono-Regular,Menlo,"
    "Consolas,monospace}\n"
    "pre{background:var(--code);border-radius:8px;padding:12px 14px;overflow-x:auto}pre code{padding:0;"
    "background:none}\n"
    "blockquote{margin:16px 0;padding-left:16px;border-left:3px solid var(--line);color:var(--muted)}\n"
    "footer{margin-top:64px;color:var(--muted);font-size:13px}\n"
    "@media print{body{background:#fff;color:#000}main{padding:0}img{break-inside:avoid}}";

}  // namespace

// Works in one pass, so the ampersands it writes are not escaped again. Bytes of multi-byte UTF-8
// characters match no case and are copied through.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c; break;
        }
    }
    return out;
}

std::string page(std::string_view title, std::string_view meta, const std::vector<std::string>& sections,
                 std::string_view style) {
    std::string out(kHead);
    out += "<title>" + escape_html(title) + "</title>\n";
    out += "<style>";
    out += kStyle;
    // Between equally specific rules the later one wins, so added rules can override the page's
    // own.
    if (!style.empty()) {
        out += '\n';
        out += style;
    }
    out += "</style>\n</head>\n<body>\n<main>\n";
    out += "<p class=\"meta\">" + escape_html(meta) + "</p>\n";
    // The sections must stay adjacent siblings: the section+section rule draws the line between
    // them, with none before the first.
    for (const std::string& section : sections) {
        out += "<section>\n";
        out += section;
        out += "</section>\n";
    }
    out += "<footer>";
    // Goes in unescaped, so the constant must itself be valid HTML text.
    out += kFooter;
    out += "</footer>\n</main>\n</body>\n</html>\n";
    return out;
}

}  // namespace tolvarin::share

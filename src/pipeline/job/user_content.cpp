/*
 * Builds text for the writer: a sentence naming the language to write in, and the message that
 * joins the instructions to the transcript. The language sentence looks into the transcript only
 * for languages written in two scripts, to name the one in use. The message sets the transcript
 * between tags, which keeps it apart from the instructions.
 */
#include "pipeline/job/user_content.h"

#include <algorithm>
#include <array>

#include "core/settings/languages.h"
#include "core/text/unicode.h"

namespace tolvarin::pipeline {
namespace {

// Languages commonly written in either the Cyrillic or the Latin script.
constexpr std::array<std::string_view, 7> kTwoScriptLanguages{"sr", "bs", "uz", "az", "kk", "mn", "tk"};

constexpr std::string_view kClosingTag = "</transcript>";
constexpr std::string_view kEscapedClosingTag = "&lt;/transcript&gt;";

bool is_cyrillic(char32_t c) { return c >= 0x0400 && c <= 0x04FF; }

bool is_latin(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x00C0 && c <= 0x024F);
}

// "Cyrillic" only when Cyrillic letters outnumber Latin ones.
std::string_view script_of(std::string_view transcript) {
    // Characters outside both ranges, such as digits and spaces, count for neither side. A tie
    // gives "Latin", as does a transcript without letters (0 and 0).
    std::size_t cyrillic = 0;
    std::size_t latin = 0;
    std::size_t offset = 0;
    while (offset < transcript.size()) {
        const std::optional<char32_t> c = text::next_code_point(transcript, offset);
        // The loop relies on next_code_point moving `offset` on even when it yields nothing.
        if (!c) continue;
        if (is_cyrillic(*c)) ++cyrillic;
        else if (is_latin(*c)) ++latin;
    }
    return latin < cyrillic ? "Cyrillic" : "Latin";
}

}  // namespace

std::optional<std::string> language_line(const std::optional<std::string>& language, std::string_view transcript) {
    if (!language || *language == languages::kAuto) return std::nullopt;
    const auto row = std::ranges::find_if(languages::LANGUAGES,
                                          [&](const languages::Language& l) { return l.code == *language; });
    // A code missing from the table gets no sentence, just like an absent language.
    if (row == languages::LANGUAGES.end()) return std::nullopt;
    std::string name(row->name);
    if (std::ranges::find(kTwoScriptLanguages, row->code) != kTwoScriptLanguages.end()) {
        // For "sr" with 40 Cyrillic and 5 Latin letters the name gains " (Cyrillic script)".
        name += " (" + std::string(script_of(transcript)) + " script)";
    }
    return "The transcript is in " + name + ". Write the whole document in " + name +
           ", including the section headings.";
}

std::string user_content(std::string_view instructions, std::string_view transcript) {
    std::string out(instructions);
    out += "\n\n<transcript>\n";
    std::size_t from = 0;
    // A closing tag inside the transcript would end the block early, so each exact match is
    // replaced by its escaped form. For "a</transcript>b" the match is at 1: "a" and the escaped
    // tag are appended, `from` becomes 14, and "b" follows after the loop.
    for (std::size_t at = transcript.find(kClosingTag); at != std::string_view::npos;
         at = transcript.find(kClosingTag, from)) {
        out.append(transcript.substr(from, at - from));
        out.append(kEscapedClosingTag);
        from = at + kClosingTag.size();
    }
    out.append(transcript.substr(from));
    out += "\n</transcript>";
    return out;
}

}  // namespace tolvarin::pipeline

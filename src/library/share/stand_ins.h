#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Characters that the Markdown reader is to take as plain text, stood in by
// Unicode noncharacters that the document does not hold, and the page's text
// with each stand-in back as the character it stands for.
//
// A stand-in reads as text at no cost to the reader and is never decoded from
// a character reference (those are written by the page's writer, which gets
// them as references), so every stand-in in the reader's text, code and
// attributes is one the pre-pass put there. A backslash would make the
// character text as well, but shows in code and in autolinks.
namespace tolvarin::share {

// The characters that may be stood in: link brackets, and the quote and
// list item markers with an ordered item's delimiter.
inline constexpr std::string_view kStandInFor = "[]>-+*.)";

class StandIns {
public:
    // Stand-ins that `text` does not hold, or none when it holds so many
    // noncharacters that too few are left.
    static std::optional<StandIns> for_text(std::string_view text);

    // The stand-in for `c`, one of `kStandInFor`.
    std::string_view of(char c) const;

    // `piece` with every stand-in back as its character, appended to `out`.
    void restore(std::string_view piece, std::string& out) const;
    // Whether `piece` holds a stand-in, so that `restore` changes it.
    bool held_in(std::string_view piece) const;

private:
    // The last byte of each stand-in's UTF-8 form, by the place of its
    // character in `kStandInFor`; all share the first two.
    std::array<char, kStandInFor.size()> last_{};
    // The character each of the block's thirty-two noncharacters stands
    // for, or 0.
    std::array<char, 32> stood_for_{};
    std::array<std::string, kStandInFor.size()> forms_;
};

}  // namespace tolvarin::share

/*
 * Gives each character of `kStandInFor` its own noncharacter that the text lacks, and later turns
 * these back. `for_text` fills both directions: `forms_` from character to bytes for `of`,
 * `stood_for_` from noncharacter to character for `held_in` and `restore`.
 */
#include "library/share/stand_ins.h"

namespace tolvarin::share {
namespace {

// U+FDD0 to U+FDEF, thirty-two noncharacters of one block: EF B7 90..AF.
constexpr std::string_view kLead = "\xEF\xB7";
constexpr unsigned char kFirstLast = 0x90;
constexpr unsigned kNoncharacters = 32;

}  // namespace

std::optional<StandIns> StandIns::for_text(std::string_view text) {
    std::array<bool, kNoncharacters> held{};
    for (std::size_t at = text.find(kLead); at != std::string_view::npos; at = text.find(kLead, at + 1)) {
        if (at + 2 >= text.size()) break;
        const auto last = static_cast<unsigned char>(text[at + 2]);
        if (last >= kFirstLast && last < kFirstLast + kNoncharacters) held[last - kFirstLast] = true;
    }
    StandIns stand_ins;
    std::size_t next = 0;
    // If only the first noncharacter is held, `[` gets EF B7 91 and `]` gets EF B7 92.
    for (std::size_t i = 0; i < kStandInFor.size(); ++i) {
        while (next < kNoncharacters && held[next]) ++next;
        // Eight must be free, so a text holding 25 or more different ones gets none.
        if (next == kNoncharacters) return std::nullopt;
        const auto last = static_cast<char>(kFirstLast + next);
        stand_ins.last_[i] = last;
        stand_ins.stood_for_[next] = kStandInFor[i];
        stand_ins.forms_[i] = std::string(kLead) + last;
        ++next;
    }
    return stand_ins;
}

// The view points into `forms_`, so it must not outlive this object.
std::string_view StandIns::of(char c) const { return forms_[kStandInFor.find(c)]; }

bool StandIns::held_in(std::string_view piece) const {
    for (std::size_t at = piece.find(kLead); at != std::string_view::npos; at = piece.find(kLead, at + 1)) {
        if (at + 2 >= piece.size()) return false;
        const auto last = static_cast<unsigned char>(piece[at + 2]);
        if (last >= kFirstLast && last < kFirstLast + kNoncharacters && stood_for_[last - kFirstLast] != 0) return true;
    }
    return false;
}

void StandIns::restore(std::string_view piece, std::string& out) const {
    std::size_t copied = 0;
    for (std::size_t at = piece.find(kLead); at != std::string_view::npos; at = piece.find(kLead, at + 1)) {
        if (at + 2 >= piece.size()) break;
        const auto last = static_cast<unsigned char>(piece[at + 2]);
        if (last < kFirstLast || last >= kFirstLast + kNoncharacters) continue;
        const char c = stood_for_[last - kFirstLast];
        // A noncharacter that stands for nothing stays in the uncopied stretch and goes out
        // unchanged.
        if (c == 0) continue;
        out.append(piece, copied, at - copied);
        out += c;
        copied = at + 3;
        // With the loop's own step of one, the search resumes just past the three bytes.
        at += 2;
    }
    out.append(piece, copied);
}

}  // namespace tolvarin::share

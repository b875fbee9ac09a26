/*
 * Holds the table of languages that a setting may name, together with the "auto" value that stands
 * beside it. The table is a compile-time constant, so any thread can read it without a lock.
 * is_valid_language() compares a value with kAuto first and then with the codes in the table;
 * kAuto has no row of its own, so code that lists the choices from LANGUAGES has to add it
 * separately.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/json/wire_fields.h"

namespace tolvarin::languages {

// Both members are views and own no text. The rows below point at string literals, which live as
// long as the program; a Language made from a temporary string would be left dangling.
struct Language {
    // The text that is_valid_language() compares. Mostly two letters, but "haw" and "yue" have
    // three, so nothing may assume a fixed length. Javanese is "jw" here, so "jv" is not accepted.
    std::string_view code;
    // The English name; validation does not look at it, so "English" is no valid value.
    std::string_view name;
};

// Pairs the JSON names with the members they stand for; the tag parameter is there to select this
// overload by type.
constexpr auto wire_fields(std::type_identity<Language>) {
    return std::tuple{
        json::field("code", &Language::code),
        json::field("name", &Language::name),
    };
}

// Has to match the number of rows below. Too small a count does not compile, but too large a one
// does: with 101 and the same 100 rows, the last entry would have an empty code, and
// is_valid_language("") would return true.
inline constexpr std::size_t kLanguageCount = 100;

// The spoken languages that transcription accepts, in whisper.cpp's order.
inline constexpr std::array<Language, kLanguageCount> LANGUAGES{{
    Language{"en", "English"},
    Language{"zh", "Chinese"},
    Language{"de", "German"},
    Language{"es", "Spanish"},
    Language{"ru", "Russian"},
    Language{"ko", "Korean"},
    Language{"fr", "French"},
    Language{"ja", "Japanese"},
    Language{"pt", "Portuguese"},
    Language{"tr", "Turkish"},
    Language{"pl", "Polish"},
    Language{"ca", "Catalan"},
    Language{"nl", "Dutch"},
    Language{"ar", "Arabic"},
    Language{"sv", "Swedish"},
    Language{"it", "Italian"},
    Language{"id", "Indonesian"},
    Language{"hi", "Hindi"},
    Language{"fi", "Finnish"},
    Language{"vi", "Vietnamese"},
    Language{"he", "Hebrew"},
    Language{"uk", "Ukrainian"},
    Language{"el", "Greek"},
    Language{"ms", "Malay"},
    Language{"cs", "Czech"},
    Language{"ro", "Romanian"},
    Language{"da", "Danish"},
    Language{"hu", "Hungarian"},
    Language{"ta", "Tamil"},
    Language{"no", "Norwegian"},
    Language{"th", "Thai"},
    Language{"ur", "Urdu"},
    Language{"hr", "Croatian"},
    Language{"bg", "Bulgarian"},
    Language{"lt", "Lithuanian"},
    Language{"la", "Latin"},
    Language{"mi", "Maori"},
    Language{"ml", "Malayalam"},
    Language{"cy", "Welsh"},
    Language{"sk", "Slovak"},
    Language{"te", "Telugu"},
    Language{"fa", "Persian"},
    Language{"lv", "Latvian"},
    Language{"bn", "Bengali"},
    Language{"sr", "Serbian"},
    Language{"az", "Azerbaijani"},
    Language{"sl", "Slovenian"},
    Language{"kn", "Kannada"},
    Language{"et", "Estonian"},
    Language{"mk", "Macedonian"},
    Language{"br", "Breton"},
    Language{"eu", "Basque"},
    Language{"is", "Icelandic"},
    Language{"hy", "Armenian"},
    Language{"ne", "Nepali"},
    Language{"mn", "Mongolian"},
    Language{"bs", "Bosnian"},
    Language{"kk", "Kazakh"},
    Language{"sq", "Albanian"},
    Language{"sw", "Swahili"},
    Language{"gl", "Galician"},
    Language{"mr", "Marathi"},
    Language{"pa", "Punjabi"},
    Language{"si", "Sinhala"},
    Language{"km", "Khmer"},
    Language{"sn", "Shona"},
    Language{"yo", "Yoruba"},
    Language{"so", "Somali"},
    Language{"af", "Afrikaans"},
    Language{"oc", "Occitan"},
    Language{"ka", "Georgian"},
    Language{"be", "Belarusian"},
    Language{"tg", "Tajik"},
    Language{"sd", "Sindhi"},
    Language{"gu", "Gujarati"},
    Language{"am", "Amharic"},
    Language{"yi", "Yiddish"},
    Language{"lo", "Lao"},
    Language{"uz", "Uzbek"},
    Language{"fo", "Faroese"},
    Language{"ht", "Haitian Creole"},
    Language{"ps", "Pashto"},
    Language{"tk", "Turkmen"},
    Language{"nn", "Nynorsk"},
    Language{"mt", "Maltese"},
    Language{"sa", "Sanskrit"},
    Language{"lb", "Luxembourgish"},
    Language{"my", "Myanmar"},
    Language{"bo", "Tibetan"},
    Language{"tl", "Tagalog"},
    Language{"mg", "Malagasy"},
    Language{"as", "Assamese"},
    Language{"tt", "Tatar"},
    Language{"haw", "Hawaiian"},
    Language{"ln", "Lingala"},
    Language{"ha", "Hausa"},
    Language{"ba", "Bashkir"},
    Language{"jw", "Javanese"},
    Language{"su", "Sundanese"},
    Language{"yue", "Cantonese"},
}};

// The value that lets transcription detect the language itself.
inline constexpr std::string_view kAuto = "auto";

// Exactly "auto" or one of the codes, case included: "EN" and "en-US" are not.
bool is_valid_language(std::string_view value);

}  // namespace tolvarin::languages

#pragma once

// Which characters make up words, for comparing texts word by word.
namespace tolvarin::text {

// Letters in the wide sense of the Unicode Alphabetic property (which also
// covers the vowel signs of many scripts) and every number (Nd, Nl, No).
bool is_alphanumeric(char32_t c);

}  // namespace tolvarin::text

#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The screenshots of one page that carries them in itself, as data: URIs.
//
// A document may show one screenshot any number of times (a reference used
// thousands of times costs a few bytes each in the Markdown), and a data URI
// is as large as the image and a third more: written at every use, the page
// would grow with uses times image. A screenshot's first uses carry its data
// as they always have; the uses past them show the same image through one
// rule of the page's style that holds the data once, which the page's
// content-security policy allows (inline styles, data: images).
namespace tolvarin::share {

// Uses of one screenshot on a page that carry its data: a summary and a
// transcript that both show it read as they always have.
inline constexpr std::size_t kShotUsesWithData = 2;

class EmbeddedShots {
public:
    struct Use {
        std::string src;        // the data URI, for a use that carries it
        std::string css_class;  // otherwise the class of the rule that holds it
    };

    // One more use of the screenshot `name` whose file is `file`; nothing
    // when the file cannot be read as a regular file. Each file is read once.
    std::optional<Use> use(const std::string& name, const std::filesystem::path& file);

    // Whether the screenshot `name` whose file is `file` can be shown,
    // without counting a use; its file is read once, here or at its first use.
    bool readable(const std::string& name, const std::filesystem::path& file);

    // The style rules of the screenshots past their uses with data, in the
    // order they were first needed; empty when there are none.
    std::string style() const;

private:
    struct Shot {
        std::optional<std::string> data_uri;  // none when the file could not be read
        std::size_t uses = 0;
        std::string css_class;  // once a use needs the rule
    };

    std::map<std::string, Shot> shots_;
    std::vector<const Shot*> ruled_;
};

}  // namespace tolvarin::share

#include "library/share/shot_refs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tolvarin::share {
namespace {

const KeepShot kKeepAll = [](std::string_view) { return true; };
const KeepShot kKeepNone = [](std::string_view) { return false; };
const KeepShot kKeepA = [](std::string_view name) { return name == "shot-a.png"; };

TEST(RetargetShots, RewritesAndRemovesReferences) {
    struct Case {
        const char* name;
        std::string input;
        KeepShot keep;
        std::string expected;
    };
    const Case cases[] = {
        {"bare name kept, LF", "  shot-a.png \t\nnext\n", kKeepAll, "![shot-a.png](shot-a.png)\nnext\n"},
        {"bare name kept, CRLF", "shot-a.png\r\nnext", kKeepAll, "![shot-a.png](shot-a.png)\r\nnext"},
        {"bare name refused goes with its ending", "before\n  shot-a.png  \r\nafter\n", kKeepNone,
         "before\nafter\n"},
        {"path form kept becomes name form", "![shot-a.png](</lib/Team/x/shot-a.png>) done\n", kKeepAll,
         "![shot-a.png](shot-a.png) done\n"},
        {"inline refused keeps the words and both spaces", "see ![shot-b.png](shot-b.png) here\n", kKeepA,
         "see  here\n"},
        {"line of refused references disappears", "a\n![shot-b.png](shot-b.png) ![shot-c.png](<x/shot-c.png>)\nb\n",
         kKeepA, "a\nb\n"},
        {"capital S is no screenshot", "![Shot-a.png](Shot-a.png)\n", kKeepNone, "![Shot-a.png](Shot-a.png)\n"},
        {"spaces in the brackets", "![ shot-a.png ](shot-a.png)\n", kKeepNone, "![ shot-a.png ](shot-a.png)\n"},
        {"missing closing parenthesis", "![shot-a.png](shot-a.png\n", kKeepNone, "![shot-a.png](shot-a.png\n"},
        {"angle target without its end", "![shot-a.png](<shot-a.png)\n", kKeepNone, "![shot-a.png](<shot-a.png)\n"},
        {"name over 64 bytes", "![shot-" + std::string(57, 'a') + ".png](x)\n", kKeepNone,
         "![shot-" + std::string(57, 'a') + ".png](x)\n"},
        {"nothing to do keeps blank runs", "a\n\n\n\nb", kKeepNone, "a\n\n\n\nb"},
        {"only kept keeps blank runs", "a\n\n\nshot-a.png\n\n\nb\n", kKeepAll,
         "a\n\n\n![shot-a.png](shot-a.png)\n\n\nb\n"},
        {"a removal closes every blank run", "a\n\n\nb\n\n \nshot-b.png\n\nc\n", kKeepA, "a\n\nb\n\nc\n"},
        {"empty text", "", kKeepNone, ""},
        {"stray opener copied", "![ and ![shot-a.png](shot-a.png)", kKeepAll, "![ and ![shot-a.png](shot-a.png)"},
        {"name of exactly 64 bytes", "![shot-" + std::string(55, 'a') + ".png](x)\n", kKeepAll,
         "![shot-" + std::string(55, 'a') + ".png](shot-" + std::string(55, 'a') + ".png)\n"},
        {"a reference ends at the first closing mark after its target",
         "![shot-a.png](x ![shot-b.png](y) ![shot-c.png](z) w", kKeepAll,
         "![shot-a.png](shot-a.png) ![shot-c.png](shot-c.png) w"},
        {"an angled target ends at the first >) even inside another reference",
         "![shot-a.png](<x ![shot-b.png](<y>) z ![shot-c.png](<w>)", kKeepA, "![shot-a.png](shot-a.png) z "},
        {"openers without any target", std::string(3000, '!') + "![![![shot-a.png](shot-a.png)", kKeepAll,
         std::string(3000, '!') + "![![![shot-a.png](shot-a.png)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(retarget_shots(c.input, c.keep), c.expected);
    }
}

TEST(RetargetShots, AsksOncePerReferenceInTextOrder) {
    std::vector<std::string> asked;
    (void)retarget_shots("shot-b.png\nx ![shot-a.png](shot-a.png) ![shot-b.png](<p/shot-b.png>)\n",
                         [&](std::string_view name) {
                             asked.emplace_back(name);
                             return true;
                         });
    EXPECT_EQ(asked, (std::vector<std::string>{"shot-b.png", "shot-a.png", "shot-b.png"}));
}

TEST(LinkedShots, FindsBothFormsEvenInCode) {
    const std::string text =
        "# Transcript\n\nshot-00m05s.png\n\nsaid ![shot-01m00s.png](</x/y/shot-01m00s.png>)\n"
        "`![shot-02m00s.png](shot-02m00s.png)` and shot-03m00s.png mid-line\n";
    EXPECT_EQ(linked_shots(text), (std::set<std::string>{"shot-00m05s.png", "shot-01m00s.png", "shot-02m00s.png"}));
}

}  // namespace
}  // namespace tolvarin::share

/*
 * Checks the decisions taken at program start from hand-made input: which action the arguments ask
 * for, which argument is refused, how an application id becomes D-Bus names, which OpenMP
 * variables change, and which GL message counts as the known notice. The larger tests walk a table
 * of cases, with the case's name traced so that a failure says which row broke. An empty optional
 * stands for "no action", "accepted" or "no change", depending on the table.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "shell/startup/gl_notice_filter.h"
#include "shell/startup/launch_actions.h"
#include "shell/startup/wait_policy.h"
#include "support/temp_dir.h"

namespace tolvarin::shell::launch {
namespace {

// The option has to be the sole argument and match in full. {"--screenshot", "a.m4a"} gives no
// action even though its first argument alone would give one.
TEST(LaunchArguments, OnlyOneActionOptionAloneIsHandedOver) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<Action> action;
    };
    const Case cases[] = {
        {"toggle", {"--toggle-recording"}, Action::ToggleRecording},
        {"screenshot", {"--screenshot"}, Action::Screenshot},
        {"nothing", {}, std::nullopt},
        {"one hyphen", {"-screenshot"}, std::nullopt},
        {"with a file", {"--screenshot", "a.m4a"}, std::nullopt},
        {"two actions", {"--toggle-recording", "--screenshot"}, std::nullopt},
        {"a file", {"/tmp/a.m4a"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requested_action(c.args), c.action);
    }
}

TEST(LaunchArguments, ADashLookalikeIsRefusedWithTheOptionToType) {
    test::TempDir dir;
    const std::string existing = (dir / "\u2013notes.m4a").string();
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // table is walked.
    std::ofstream(existing) << "x";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> said;  // a part of the refusal; none: accepted
    };
    const Case cases[] = {
        {"en dash", {"\u2013toggle-recording"}, "options start with two hyphens, as in --toggle-recording"},
        {"em dash", {"\u2014screenshot"}, "as in --screenshot"},
        {"two en dashes", {"\u2013\u2013screenshot"}, "as in --screenshot"},
        {"minus sign", {"\u2212\u2212screenshot"}, "\"\u2212\u2212screenshot\" is not an option"},
        {"after a good one", {"--screenshot", "\u2014x"}, "as in --x"},
        {"hyphens", {"--toggle-recording"}, std::nullopt},
        {"a dash inside", {"a\u2013b.m4a"}, std::nullopt},
        // A file of that name is opened as any other.
        {"an existing file", {existing}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = refused_argument(c.args);
        // Presence is compared first because the search below dereferences the refusal. A refusal
        // nobody expected is printed.
        ASSERT_EQ(refused.has_value(), c.said.has_value()) << refused.value_or("");
        if (c.said) {
            // A part of the text is enough, so the rest of the sentence may change. The suggested
            // option has its leading dashes replaced by exactly two hyphens: one em dash before x
            // gives --x, and two en dashes before screenshot still give --screenshot.
            EXPECT_NE(refused->find(*c.said), std::string::npos) << *refused;
        }
    }
}

// Dots become path separators, and a hyphen becomes an underscore because D-Bus allows no hyphen
// in an object path: a.b-c gives /a/b_c/Actions. The interface name keeps its dots.
TEST(LaunchArguments, TheActionsLiveBesideTheApplicationsOwnObject) {
    EXPECT_EQ(action_object_path("app.tolvarin.desktop"), "/app/tolvarin/desktop/Actions");
    EXPECT_EQ(action_object_path("a.b-c"), "/a/b_c/Actions");
    EXPECT_EQ(action_interface("app.tolvarin.desktop"), "app.tolvarin.desktop.Actions");
}

// An empty variable is no choice: OpenMP warns and falls back to its
// default, which spins a waiting thread a hundred times as long.
TEST(WaitPolicy, SetUnlessTheUserChose) {
    const EnvChange spin{"GOMP_SPINCOUNT", "3000"};
    // A change without a value takes the variable out of the environment instead of setting it.
    const EnvChange no_policy{"OMP_WAIT_POLICY", std::nullopt};
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        // The lists are compared whole, so order counts: the removal of the policy comes before
        // the spin count.
        std::optional<std::vector<EnvChange>> changes;
    };
    const Case cases[] = {
        {"a plain start", {}, std::vector{spin}},
        {"the user's policy", {{"OMP_WAIT_POLICY", "passive"}}, std::nullopt},
        {"the user's spin count", {{"GOMP_SPINCOUNT", "0"}}, std::nullopt},
        {"a policy beside an empty spin count", {{"OMP_WAIT_POLICY", "passive"}, {"GOMP_SPINCOUNT", ""}},
         std::nullopt},
        {"an empty policy is taken out", {{"OMP_WAIT_POLICY", ""}}, std::vector{no_policy, spin}},
        {"an empty spin count is set", {{"GOMP_SPINCOUNT", ""}}, std::vector{spin}},
        {"both empty", {{"OMP_WAIT_POLICY", ""}, {"GOMP_SPINCOUNT", ""}}, std::vector{no_policy, spin}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup must keep unset apart from empty: a missing name gives nullopt, an empty
        // variable gives "". The row with an empty policy expects a removal that the plain start
        // does not.
        EXPECT_EQ(wait_policy_changes([&](const char* name) -> std::optional<std::string> {
                      const auto it = c.env.find(name);
                      if (it == c.env.end()) return std::nullopt;
                      return it->second;
                  }),
                  c.changes);
    }
}

// The opening words alone are not enough: the same start without the GTK reason must still be
// logged.
TEST(GlOffNotice, OnlyWebKitsNoticeIsDropped) {
    EXPECT_TRUE(shell::is_gl_off_notice(
        "Disabled hardware acceleration because GTK failed to initialize GL: GL support disabled via GDK_DEBUG."));
    EXPECT_FALSE(shell::is_gl_off_notice("Disabled hardware acceleration"));
    EXPECT_FALSE(shell::is_gl_off_notice("Could not open display"));
}

}  // namespace
}  // namespace tolvarin::shell::launch

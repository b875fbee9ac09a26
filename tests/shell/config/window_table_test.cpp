/*
 * Pins the shell's table of windows, so that a changed entry fails here by name. Properties that
 * hold for the whole list are checked by walking it, while values that differ between windows are
 * compared row by row after looking each one up by its label. The lookup is also tried with labels
 * that have no entry. The tests share no state and can run in any order.
 */
#include "shell/config/window_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvarin::shell {
namespace {

TEST(ConfiguredWindows, SixInCreationOrderNoneMadeByTheShellAllHidden) {
    std::vector<std::string> labels;
    for (const auto& w : configured_windows()) {
        labels.push_back(w.label);
        // Names the window in a failure message; without it a failing line in the loop would not
        // tell which entry broke.
        SCOPED_TRACE(w.label);
        EXPECT_FALSE(w.create_at_startup);
        EXPECT_FALSE(w.visible);
        EXPECT_TRUE(w.closable);
        EXPECT_FALSE(w.fullscreen);
        EXPECT_FALSE(w.position.has_value());
        EXPECT_FALSE(w.max_size.has_value());
        EXPECT_TRUE(w.file_drops_handled);
    }
    // Comparing the whole vector fixes the order and also catches a missing, extra or duplicated
    // entry, which a search for each label would not.
    EXPECT_EQ(labels, (std::vector<std::string>{"main", "settings", "welcome", "popup", "pill", "snip"}));
}

TEST(ConfiguredWindows, EachEntryAsTabled) {
    // Rows fill this struct by position, so the fields must stay in the order of the column
    // header. Two swapped bools would still compile. In the settings row, for example, the eighth
    // bool is true and the ninth false: centered, but not transparent.
    struct Case {
        const char* label;
        const char* page;
        const char* title;
        LogicalSize size;
        std::optional<LogicalSize> min_size;
        bool resizable, maximizable, minimizable, decorations, on_top, all_workspaces, skip_taskbar;
        bool centered, transparent, title_hidden, first_click, shadow;
        std::optional<Rgba> background;
        std::optional<WindowTheme> theme;
        TitleBarStyle title_bar;
        std::optional<LogicalPosition> buttons;
    };
    const Rgba near_black{11, 11, 12, 255};
    const Rgba black{0, 0, 0, 255};
    const auto dark = WindowTheme::Dark;
    const auto overlay = TitleBarStyle::Overlay;
    const auto plain = TitleBarStyle::Visible;
    // clang-format off
    const Case cases[] = {
        //                                                                   res    max    min    deco   top    all    skip   centre trans  hide   click  shadow
        {"main", "index.html", "Tolvarin", {1120, 720}, LogicalSize{900, 600},  true,  true,  true,  true,  false, false, false, false, true,  true,  true,  true,  std::nullopt, dark, overlay, LogicalPosition{20, 24}},
        {"settings", "settings.html", "Settings", {760, 620}, LogicalSize{640, 520}, true, true, true, true, false, false, false, true, false, true, false, true, std::nullopt, dark, overlay, LogicalPosition{20, 24}},
        {"welcome", "welcome.html", "Welcome to Tolvarin", {880, 620}, std::nullopt, false, false, false, true, false, false, false, true, false, true, false, true, near_black, dark, overlay, LogicalPosition{18, 22}},
        {"popup", "popup.html", "Tolvarin quick start", {420, 300}, std::nullopt, false, true, true, false, true, true, true, false, false, false, false, true, near_black, std::nullopt, plain, std::nullopt},
        {"pill", "pill.html", "Tolvarin recording", {260, 44}, std::nullopt, false, true, true, false, true, true, true, false, false, false, true, true, near_black, std::nullopt, plain, std::nullopt},
        {"snip", "snip.html", "Tolvarin screenshot", {800, 600}, std::nullopt, false, true, true, false, true, true, true, false, false, false, true, false, black, std::nullopt, plain, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto w = configured_window(c.label);
        // An assertion rather than an expectation, because the lines below dereference the result.
        // A missing entry therefore ends the test, and later rows go unchecked.
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(w->page, c.page);
        EXPECT_EQ(w->title, c.title);
        EXPECT_EQ(w->size, c.size);
        // An empty optional equals only another empty one, so a nullopt row demands that no
        // minimum is set.
        EXPECT_EQ(w->min_size, c.min_size);
        EXPECT_EQ(w->resizable, c.resizable);
        EXPECT_EQ(w->maximizable, c.maximizable);
        EXPECT_EQ(w->minimizable, c.minimizable);
        EXPECT_EQ(w->decorations, c.decorations);
        EXPECT_EQ(w->always_on_top, c.on_top);
        EXPECT_EQ(w->visible_on_all_workspaces, c.all_workspaces);
        EXPECT_EQ(w->skip_taskbar, c.skip_taskbar);
        EXPECT_EQ(w->centered, c.centered);
        EXPECT_EQ(w->transparent, c.transparent);
        EXPECT_EQ(w->title_hidden, c.title_hidden);
        EXPECT_EQ(w->accept_first_mouse, c.first_click);
        EXPECT_EQ(w->shadow, c.shadow);
        EXPECT_EQ(w->background_color, c.background);
        EXPECT_EQ(w->theme, c.theme);
        EXPECT_EQ(w->title_bar_style, c.title_bar);
        EXPECT_EQ(w->window_buttons_inset, c.buttons);
        const bool main = std::string_view(c.label) == "main";
        // Holds in both directions: main must have an effect and the other rows must have none.
        EXPECT_EQ(w->effect.has_value(), main);
    }
    EXPECT_EQ(configured_window("main")->effect, (WindowEffect{"sidebar", "followsWindowActiveState"}));
}

TEST(ConfiguredWindows, OnlyThePillNeverTakesTheKeyboard) {
    for (const auto& w : configured_windows()) {
        SCOPED_TRACE(w.label);
        const bool pill = w.label == "pill";
        // For the pill both flags must be false, and for every other window both must be true.
        EXPECT_EQ(w.focusable, !pill);
        EXPECT_EQ(w.focused, !pill);
    }
}

TEST(ConfiguredWindows, UnknownLabelHasNoEntry) {
    // Labels match by exact case: "main" has an entry, "Main" does not.
    EXPECT_FALSE(configured_window("Main").has_value());
    EXPECT_FALSE(configured_window("").has_value());
}

}  // namespace
}  // namespace tolvarin::shell

#include "shell/gtk/ordered_calls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/recording_logger.h"
#include "library/share/markdown_render.h"

namespace tolvarin::shell {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1024 * 1024;

// A body as a page's request carries it, in a stream of memory.
GInputStream* body_of(std::string text) {
    auto* kept = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(kept->data(), kept->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, kept);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

// Runs the main loop until `done` or a minute has passed.
template <class Done>
bool run_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Handed {
    std::string name;
    CallArguments arguments;
};

class OrderedCallsTest : public ::testing::Test {
protected:
    // Adds a call named `name` of `command` whose arguments are `body`.
    void add(const std::string& name, const std::string& command, std::optional<std::string> body) {
        calls_->add(command, "main", body ? body_of(std::move(*body)) : nullptr,
                    [this, name](CallArguments arguments) { handed_.push_back({name, std::move(arguments)}); });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& h : handed_) out.push_back(h.name);
        return out;
    }

    MainLoop loop_;
    std::shared_ptr<test::RecordingLogger> log_ = std::make_shared<test::RecordingLogger>();
    std::shared_ptr<OrderedCalls> calls_ = OrderedCalls::create(loop_, log_);
    std::vector<Handed> handed_;
};

TEST_F(OrderedCallsTest, CallsAreHandedOnInTheOrderTheyCameWhateverTheirSize) {
    const std::string large = R"({"text":")" + std::string(8 * kMiB, 'a') + R"("})";
    add("small first", "list_projects", "{}");
    add("large", "plugin:clipboard-manager|write_text", large);
    add("none", "languages", std::nullopt);
    add("small after", "get_settings", R"({"x":1})");
    // The small call before the large one goes at once; the ones after it
    // wait for it.
    EXPECT_EQ(names(), std::vector<std::string>{"small first"});
    ASSERT_TRUE(run_until([&] { return handed_.size() == 4; }));
    EXPECT_EQ(names(), (std::vector<std::string>{"small first", "large", "none", "small after"}));
    ASSERT_TRUE(handed_[1].arguments);
    EXPECT_EQ((*handed_[1].arguments)["text"].get_ref<const std::string&>().size(), 8 * kMiB);
    EXPECT_EQ(*handed_[2].arguments, json::Json::object());
    EXPECT_EQ(*handed_[3].arguments, json::Json({{"x", 1}}));
    EXPECT_EQ(calls_->waiting(), 0u);
    EXPECT_TRUE(log_->lines().empty());
}

// The copy of the largest document the viewer reads, in its worst shapes:
// the page of 4 MiB of "<" is four times its size, and a control character
// is six bytes in JSON. Its page and its text reach the clipboard's command
// whole.
TEST_F(OrderedCallsTest, TheCopyOfAnyDocumentTheViewerReadsIsAccepted) {
    struct Case {
        const char* name;
        char fill;
    };
    for (const Case& c : {Case{"less-than signs", '<'}, Case{"control characters", '\x01'}, Case{"quotes", '"'}}) {
        SCOPED_TRACE(c.name);
        handed_.clear();
        const std::string document(4 * kMiB, c.fill);
        const std::string html = share::formatted(document).html;
        const std::string body = json::dump_compact(json::Json({{"html", html}, {"altText", document}}));
        add("copy", "plugin:clipboard-manager|write_html", body);
        ASSERT_TRUE(run_until([&] { return handed_.size() == 1; }));
        ASSERT_TRUE(handed_[0].arguments) << handed_[0].arguments.error().why;
        EXPECT_EQ((*handed_[0].arguments)["html"].get_ref<const std::string&>(), html);
        EXPECT_EQ((*handed_[0].arguments)["altText"].get_ref<const std::string&>(), document);
    }
    EXPECT_TRUE(log_->lines().empty());
}

TEST_F(OrderedCallsTest, ARefusedCallIsAnsweredInItsTurnAndTheLogSaysWhy) {
    const std::size_t small_cap = argument_cap("get_settings");
    struct Case {
        const char* name;
        std::string command;
        std::string body;
        std::string answer;
        std::string line;
    };
    const Case cases[] = {
        {"not JSON", "get_settings", "{nope", "invalid args for command get_settings",
         "A call of get_settings from the main window was refused: its arguments are not one JSON object"},
        {"not an object", "get_settings", "[1]", "invalid args for command get_settings",
         "A call of get_settings from the main window was refused: its arguments are not one JSON object"},
        {"larger than a small call may be", "get_settings", std::string(small_cap + 1, ' '),
         "the call's arguments cannot be read",
         "A call of get_settings from the main window was refused: its arguments are larger than " +
             std::to_string(small_cap) + " bytes"},
        {"larger than a copy may be", "formatted_html",
         std::string(argument_cap("formatted_html") + 1, ' '), "the call's arguments cannot be read",
         "A call of formatted_html from the main window was refused: its arguments are larger than " +
             std::to_string(argument_cap("formatted_html")) + " bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handed_.clear();
        const std::size_t logged = log_->lines().size();
        add("refused", c.command, c.body);
        add("after", "list_projects", "{}");
        ASSERT_TRUE(run_until([&] { return handed_.size() == 2; }));
        EXPECT_EQ(names(), (std::vector<std::string>{"refused", "after"}));
        ASSERT_FALSE(handed_[0].arguments);
        EXPECT_EQ(handed_[0].arguments.error().answer, c.answer);
        ASSERT_EQ(log_->lines().size(), logged + 1);
        EXPECT_EQ(log_->lines().back(), c.line);
        EXPECT_TRUE(handed_[1].arguments);
    }
}

}  // namespace
}  // namespace tolvarin::shell

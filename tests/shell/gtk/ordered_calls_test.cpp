#include "shell/gtk/ordered_calls.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/files/read_caps.h"
#include "core/json/hostile_json.h"
#include "core/json/json.h"
#include "fakes/recording_logger.h"
#include "library/share/markdown_render.h"
#include "shell/config/app_identity.h"

namespace tolvarin::shell {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::string_view kWriteText = "plugin:clipboard-manager|write_text";
constexpr std::string_view kWriteHtml = "plugin:clipboard-manager|write_html";

// A body as a page's request carries it, in a stream of memory.
GInputStream* body_of(std::string text) {
    auto* kept = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(kept->data(), kept->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, kept);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

// One JSON object of exactly `size` bytes: `object`, then blanks.
std::string padded_to(std::string object, std::size_t size) {
    object.resize(size, ' ');
    return object;
}

// Runs the main loop until `done` or a minute has passed, calling `between`
// after each turn.
bool run_until(const std::function<bool()>& done, const std::function<void()>& between = [] {}) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        between();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A body that arrives through a pipe as fast as the test lets it: `pump`
// writes what the pipe takes, up to `allowed` bytes. The test keeps a
// reference to the stream, so its descriptor tells how much of the body was
// taken out of the pipe, whatever became of the call.
class PipedBody {
public:
    explicit PipedBody(std::string body) : body_(std::move(body)) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        read_fd_ = fds[0];
        write_fd_ = fds[1];
        // The first megabyte fits in the pipe at once.
        (void)fcntl(write_fd_, F_SETPIPE_SZ, static_cast<int>(kMiB));
        (void)fcntl(write_fd_, F_SETFL, O_NONBLOCK);
        stream_ = g_unix_input_stream_new(read_fd_, TRUE);
    }
    ~PipedBody() {
        if (write_fd_ >= 0) close(write_fd_);
        if (stream_) g_object_unref(stream_);
    }
    PipedBody(const PipedBody&) = delete;
    PipedBody& operator=(const PipedBody&) = delete;

    // For OrderedCalls::add, which takes the reference over.
    GInputStream* stream() const { return G_INPUT_STREAM(g_object_ref(stream_)); }

    void allow(std::size_t bytes) { allowed_ = std::min(bytes, body_.size()); }
    void allow_all() { allowed_ = body_.size(); }

    void pump() {
        while (write_fd_ >= 0 && written_ < allowed_) {
            const ssize_t n = write(write_fd_, body_.data() + written_, allowed_ - written_);
            if (n <= 0) break;
            written_ += static_cast<std::size_t>(n);
        }
        if (write_fd_ >= 0 && written_ == body_.size()) {
            close(write_fd_);
            write_fd_ = -1;
        }
    }

    // What the reader has taken out of the pipe.
    std::size_t taken() const {
        int in_pipe = 0;
        if (ioctl(read_fd_, FIONREAD, &in_pipe) != 0) return written_;
        return written_ - static_cast<std::size_t>(in_pipe);
    }

private:
    std::string body_;
    int read_fd_ = -1;
    int write_fd_ = -1;
    GInputStream* stream_ = nullptr;
    std::size_t allowed_ = 0;
    std::size_t written_ = 0;
};

struct Handed {
    std::string name;
    CallArguments arguments;
};

class OrderedCallsTest : public ::testing::Test {
protected:
    // Adds a call named `name` of `command` from the program's own page in
    // `window` whose arguments are `body`.
    void add(const std::string& name, std::string_view command, GInputStream* body, std::string window = "main",
             std::string origin = std::string(kAppOrigin)) {
        calls_->add(CallHead{std::string(command), std::move(window), std::move(origin)}, body,
                    [this, name](CallArguments arguments) { handed_.push_back({name, std::move(arguments)}); });
    }
    void add(const std::string& name, std::string_view command, std::optional<std::string> body,
             std::string window = "main") {
        add(name, command, body ? body_of(std::move(*body)) : nullptr, std::move(window));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& h : handed_) out.push_back(h.name);
        return out;
    }
    bool handed(const std::string& name) const {
        return std::ranges::any_of(handed_, [&](const Handed& h) { return h.name == name; });
    }
    const Handed& handed_call(const std::string& name) const {
        return *std::ranges::find_if(handed_, [&](const Handed& h) { return h.name == name; });
    }

    MainLoop loop_;
    std::shared_ptr<test::RecordingLogger> log_ = std::make_shared<test::RecordingLogger>();
    // The permissions the program ships with, as the program asks them.
    std::shared_ptr<OrderedCalls> calls_ =
        OrderedCalls::create(loop_, log_, permission_gate(app_permission_authority()));
    std::vector<Handed> handed_;
};

TEST_F(OrderedCallsTest, CallsAreHandedOnInTheOrderTheyCameWhateverTheirSize) {
    const std::string large = R"({"text":")" + std::string(8 * kMiB, 'a') + R"("})";
    add("small first", "list_projects", "{}");
    add("large", kWriteText, large);
    add("none", "languages", std::nullopt);
    add("small after", "get_settings", R"({"x":1})");
    ASSERT_TRUE(run_until([&] { return handed_.size() == 4; }));
    EXPECT_EQ(names(), (std::vector<std::string>{"small first", "large", "none", "small after"}));
    ASSERT_TRUE(handed_[1].arguments);
    EXPECT_EQ((*handed_[1].arguments)["text"].get_ref<const std::string&>().size(), 8 * kMiB);
    EXPECT_EQ(*handed_[2].arguments, json::Json::object());
    EXPECT_EQ(*handed_[3].arguments, json::Json({{"x", 1}}));
    EXPECT_EQ(calls_->waiting(), 0u);
    EXPECT_TRUE(log_->lines().empty());
}

// The windows know nothing of each other's calls: the settings window's
// small call is answered while the main window's copy is still on its way
// in, and the main window's own later call still waits for its copy.
TEST_F(OrderedCallsTest, ASmallCallOfAnotherWindowIsNotHeldBehindALargeOne) {
    PipedBody copy(R"({"text":")" + std::string(8 * kMiB, 'a') + R"("})");
    copy.allow(2 * kMiB);
    copy.pump();
    add("main copy", kWriteText, copy.stream());
    add("settings small", "get_settings", body_of("{}"), "settings");
    add("main after", "list_projects", body_of("{}"));

    ASSERT_TRUE(run_until([&] { return handed("settings small"); }, [&] { copy.pump(); }));
    EXPECT_FALSE(handed("main copy"));
    EXPECT_FALSE(handed("main after"));

    copy.allow_all();
    ASSERT_TRUE(run_until([&] { return handed_.size() == 3; }, [&] { copy.pump(); }));
    EXPECT_EQ(names(), (std::vector<std::string>{"settings small", "main copy", "main after"}));
    ASSERT_TRUE(handed_call("main copy").arguments);
    EXPECT_EQ((*handed_call("main copy").arguments)["text"].get_ref<const std::string&>().size(), 8 * kMiB);
    EXPECT_EQ(calls_->waiting(), 0u);
}

// Two windows' copies at once: until the first is parsed and handed on, the
// other is read no further than what shows it large, so only one of the two
// bodies is ever in memory; then the other is read whole.
TEST_F(OrderedCallsTest, TwoLargeCallsAtOnceHoldAtMostOneBodyInMemory) {
    const std::size_t size = 8 * kMiB;
    PipedBody main_copy(R"({"text":")" + std::string(size, 'm') + R"("})");
    PipedBody settings_copy(R"({"text":")" + std::string(size, 's') + R"("})");
    for (PipedBody* body : {&main_copy, &settings_copy}) {
        body->allow_all();
        body->pump();
    }
    add("main", kWriteText, main_copy.stream());
    add("settings", kWriteText, settings_copy.stream(), "settings");

    std::size_t most_of_the_other = 0;
    ASSERT_TRUE(run_until([&] { return !handed_.empty(); },
                          [&] {
                              main_copy.pump();
                              settings_copy.pump();
                              if (handed_.empty())
                                  most_of_the_other = std::max(
                                      most_of_the_other, std::min(main_copy.taken(), settings_copy.taken()));
                          }));
    EXPECT_LE(most_of_the_other, kArgumentsReadAtOnce + 1);

    ASSERT_TRUE(run_until([&] { return handed_.size() == 2; },
                          [&] {
                              main_copy.pump();
                              settings_copy.pump();
                          }));
    for (const Handed& h : handed_) {
        SCOPED_TRACE(h.name);
        ASSERT_TRUE(h.arguments) << h.arguments.error().why;
        const std::string& text = (*h.arguments)["text"].get_ref<const std::string&>();
        EXPECT_EQ(text, std::string(size, h.name[0]));
    }
}

// A window may not make the call at all: it is refused as the router would
// refuse it, before a byte of its arguments is read, and in its turn.
TEST_F(OrderedCallsTest, ACallItsWindowMayNotMakeIsRefusedWithoutItsBodyRead) {
    struct Case {
        const char* name;
        std::string_view command;
        std::string window;
        std::string origin;
    };
    const Case cases[] = {
        {"the pill writes a page to the clipboard", kWriteHtml, "pill", std::string(kAppOrigin)},
        {"the welcome page writes a page to the clipboard", kWriteHtml, "welcome", std::string(kAppOrigin)},
        {"a page from elsewhere renders a document", "formatted_html", "main", "http://127.0.0.1:8765"},
        {"a command that does not exist", "no_such_command", "main", std::string(kAppOrigin)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handed_.clear();
        GInputStream* body = body_of(padded_to(R"({"html":"<p>a</p>"})", 8 * kMiB));
        g_object_ref(body);
        add("refused", c.command, body, c.window, c.origin);
        add("after", "list_projects", body_of("{}"), c.window, std::string(kAppOrigin));
        ASSERT_TRUE(run_until([&] { return handed_.size() == 2; }));
        EXPECT_EQ(names(), (std::vector<std::string>{"refused", "after"}));
        ASSERT_FALSE(handed_[0].arguments);
        EXPECT_TRUE(handed_[0].arguments.error().answer.starts_with("Command " + std::string(c.command) + " not"))
            << handed_[0].arguments.error().answer;
        EXPECT_EQ(g_seekable_tell(G_SEEKABLE(body)), 0);
        g_object_unref(body);
    }
    // The page is told; as before, the log is not.
    EXPECT_TRUE(log_->lines().empty());
}

// Each command takes what its largest real call carries and not a byte
// more: the document's copy and rendering the largest document the viewer
// reads, escaped at its worst; the page beside it the most the renderer may
// write for it; every other command an import of many files. One byte over
// is refused after one byte past the cap is read, never more.
TEST_F(OrderedCallsTest, EachCommandTakesArgumentsUpToItsCapAndReadsNoFurther) {
    const std::size_t document = 6 * atomic::kDocumentCap + 64 * 1024;
    struct Case {
        std::string_view command;
        std::size_t cap;
        std::string object;
    };
    const Case cases[] = {
        {"formatted_html", document, R"({"markdown":"# a"})"},
        {kWriteText, document, R"({"text":"a"})"},
        {kWriteHtml, 6 * (kMiB + 4 * atomic::kDocumentCap) + document, R"({"html":"<p>a</p>","altText":"a"})"},
        {"probe_import", 16'000'000, R"({"paths":["/a.m4a"]})"},
        {"get_settings", 16'000'000, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(argument_cap(c.command), c.cap);
        handed_.clear();
        add("at cap", c.command, padded_to(c.object, c.cap));
        GInputStream* over = body_of(padded_to(c.object, c.cap + 2 * kMiB));
        g_object_ref(over);
        add("over", c.command, over);
        ASSERT_TRUE(run_until([&] { return handed_.size() == 2; }));
        ASSERT_TRUE(handed_[0].arguments) << handed_[0].arguments.error().why;
        EXPECT_EQ(*handed_[0].arguments, *json::parse(c.object));
        ASSERT_FALSE(handed_[1].arguments);
        EXPECT_EQ(handed_[1].arguments.error().why,
                  "its arguments are larger than " + std::to_string(c.cap) + " bytes");
        EXPECT_EQ(g_seekable_tell(G_SEEKABLE(over)), static_cast<goffset>(c.cap + 1));
        g_object_unref(over);
    }
}

// The largest document the viewer reads, copied as the viewer copies it,
// in its worst shapes: the page of 4 MiB of "<" is four times its size, a
// control character is six bytes in JSON, and the copy's text ends with the
// folder of its screenshots. Its rendering, its page with its text and its
// text alone all reach their commands whole.
TEST_F(OrderedCallsTest, TheCopyOfAnyDocumentTheViewerReadsIsAccepted) {
    struct Case {
        const char* name;
        char fill;
    };
    const std::string folder = "/home/user/" + std::string(4000, 'f');
    for (const Case& c : {Case{"less-than signs", '<'}, Case{"control characters", '\x01'}, Case{"quotes", '"'}}) {
        SCOPED_TRACE(c.name);
        handed_.clear();
        const std::string document(atomic::kDocumentCap, c.fill);
        const std::string html = share::formatted(document).html;
        const std::string text = document + "\n\nScreenshot root: " + folder + "\n";
        add("render", "formatted_html", json::dump_compact(json::Json({{"markdown", document}})));
        add("page", kWriteHtml, json::dump_compact(json::Json({{"html", html}, {"altText", text}})));
        add("text", kWriteText, json::dump_compact(json::Json({{"text", text}})));
        ASSERT_TRUE(run_until([&] { return handed_.size() == 3; }));
        for (const Handed& h : handed_) ASSERT_TRUE(h.arguments) << h.name << ": " << h.arguments.error().why;
        EXPECT_EQ((*handed_[0].arguments)["markdown"].get_ref<const std::string&>(), document);
        EXPECT_EQ((*handed_[1].arguments)["html"].get_ref<const std::string&>(), html);
        EXPECT_EQ((*handed_[1].arguments)["altText"].get_ref<const std::string&>(), text);
        EXPECT_EQ((*handed_[2].arguments)["text"].get_ref<const std::string&>(), text);
    }
    EXPECT_TRUE(log_->lines().empty());
}

// The largest of the small calls: an import of twenty thousand files, each
// with a long path, its title and its time.
TEST_F(OrderedCallsTest, AnImportOfTwentyThousandFilesIsAccepted) {
    json::Json items = json::Json::array();
    for (int i = 0; i < 20'000; ++i) {
        const std::string name = "/home/user/Recordings/" + std::string(570, 'd') + "/" + std::to_string(i) + ".m4a";
        items.push_back({{"path", name}, {"title", "A long title of a meeting " + std::to_string(i)},
                         {"recordedAt", "2026-12-17T01:00:00Z"}});
    }
    const json::Json request = {
        {"request", {{"project", "Inbox"}, {"kind", "meeting"}, {"language", "auto"}, {"items", items}}}};
    const std::string body = json::dump_compact(request);
    add("import", "import_recordings", body);
    ASSERT_TRUE(run_until([&] { return handed_.size() == 1; }));
    ASSERT_TRUE(handed_[0].arguments) << handed_[0].arguments.error().why;
    EXPECT_EQ(*handed_[0].arguments, request);
}

// A request with as many values as a call may hold, nearly all of them
// members whose keys were chosen to collide in a fixed hash: read, and in a
// few steps for each key.
TEST_F(OrderedCallsTest, ArgumentsOfKeysChosenToCollideAreReadInAFewStepsForEachKey) {
    // The arguments, the request and its members: a hundred thousand values.
    constexpr std::size_t kKeys = 99'998;
    for (const json::hostile::CollidingSet& set : json::hostile::kCollidingSets) {
        SCOPED_TRACE(set.name);
        handed_.clear();
        const std::string body = R"({"request":{)" + json::hostile::colliding_members(kKeys, 0, set.share) + "}}";
        const std::uint64_t before = json::key_lookup_steps();
        add("colliding", "get_settings", body);
        ASSERT_TRUE(run_until([&] { return handed_.size() == 1; }));
        const std::uint64_t steps = json::key_lookup_steps() - before;
        ASSERT_TRUE(handed_[0].arguments) << handed_[0].arguments.error().why;
        EXPECT_EQ((*handed_[0].arguments)["request"].size(), kKeys);
        EXPECT_LE(steps, json::hostile::kStepsPerKey * kKeys);
    }
}

TEST_F(OrderedCallsTest, ARefusedCallIsAnsweredInItsTurnAndTheLogSaysWhy) {
    const std::size_t small_cap = argument_cap("get_settings");
    std::string long_array = R"({"x":[0)";
    for (int i = 0; i < 100'000; ++i) long_array += ",0";
    long_array += "]}";
    // Numbers, whose tree the JSON reader's own budget allows.
    std::string many_numbers = R"({"text":[0)";
    for (int i = 0; i < 100'000; ++i) many_numbers += ",0";
    many_numbers += "]}";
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
        {"more values than any call holds", "get_settings", long_array, "invalid args for command get_settings",
         "A call of get_settings from the main window was refused: its arguments hold more than 100000 values"},
        {"a copy's text of many numbers", std::string(kWriteText), many_numbers,
         "invalid args for command " + std::string(kWriteText),
         "A call of " + std::string(kWriteText) +
             " from the main window was refused: its arguments hold more than 100000 values"},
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

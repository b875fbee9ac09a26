#include "library/share/renderer_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "library/share/markdown_html.h"
#include "library/share/markdown_render.h"
#include "library/share/renderer_request.h"
#include "support/process_ended.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvarin::share {
namespace {

namespace fs = std::filesystem;
using tolvarin::test::TempDir;
using tolvarin::test::write_file;

constexpr std::string_view kDocument = "# Notes & plans\n\nSome *text* with <b>tags</b>.\n";
constexpr std::string_view kPlainPage = "<p># Notes & plans\n\nSome *text* with &lt;b>tags&lt;/b>.\n</p>\n";

fs::path stand_in_renderer(const TempDir& dir, const std::string& name, const std::string& script) {
    const fs::path program = dir / name;
    write_file(program, "#!/bin/sh\n" + script + "\n");
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

// A renderer that dies, spins, stalls, fails or floods its output gives no
// page; the page is then the document as plain text.
TEST(RendererProcess, ARendererPastALimitGivesThePlainTextPage) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* script;
        const char* why;
        double wall_seconds;  // generous but for the renderer that waits
    };
    const Case cases[] = {
        {"killed", "kill -KILL $$", "was killed by signal 9", 120},
        {"out of processor time", "while :; do :; done", "ran out of processor time", 120},
        {"stalled", "exec sleep 600", "ran past its time", 1},
        {"past its output budget", "exec yes", "wrote past its output budget", 120},
        {"failed", "exit 7", "failed with exit status 7", 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RendererLimits limits = renderer_limits(kDocument.size());
        limits.program = stand_in_renderer(dir, c.name, c.script);
        limits.cpu_seconds = 1;
        limits.wall_seconds = c.wall_seconds;
        const auto page = run_renderer(encode_request({}, limits.output_bytes, kDocument), limits);
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error(), c.why);
        EXPECT_EQ(render_markdown(kDocument, Omitted{}, limits), kPlainPage);
    }
}

// A renderer that takes more memory than it may is stopped: by its data
// segment's limit where it has one (the sanitized build has none), else by
// the watch on its resident size.
TEST(RendererProcess, ARendererPastItsMemoryGivesThePlainTextPage) {
    TempDir dir;
    RendererLimits limits = renderer_limits(kDocument.size());
    // A text that doubles to 256 MiB, then a wait for the watch (kept that
    // small so that a loaded machine's late watch costs no more).
    limits.program = stand_in_renderer(dir, "greedy",
                                       "exec awk 'BEGIN { s = \"x\"; while (length(s) < 2^28) s = s s; while (1) {} }'");
    limits.memory_bytes = std::size_t{32} << 20;
    limits.cpu_seconds = 30;
    limits.wall_seconds = 120;
    const auto page = run_renderer(encode_request({}, limits.output_bytes, kDocument), limits);
    ASSERT_FALSE(page.has_value());
    EXPECT_TRUE(page.error() == "used more memory than it may" || page.error().starts_with("failed with exit status"))
        << page.error();
    EXPECT_EQ(render_markdown(kDocument, Omitted{}, limits), kPlainPage);
}

// The renderer is started with nothing of the program's environment: not
// the session bus, the display or a proxy address with its password. Only
// a sanitized build passes its sanitizers' options on.
TEST(RendererProcess, TheRendererGetsNoneOfTheProgramsEnvironment) {
    TempDir dir;
    const tolvarin::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
    const tolvarin::test::ScopedEnv display("DISPLAY", ":0");
    const tolvarin::test::ScopedEnv proxy("https_proxy", "http://ann:secret@proxy.corp:3128");
    const tolvarin::test::ScopedEnv ours("TOLVARIN_TEST_SECRET", "kept to ourselves");
    const tolvarin::test::ScopedEnv sanitizer("UBSAN_OPTIONS", "print_stacktrace=1");
    RendererLimits limits = renderer_limits(kDocument.size());
    limits.program = stand_in_renderer(dir, "env", "exec /usr/bin/env");
    const auto env = run_renderer(encode_request({}, limits.output_bytes, kDocument), limits);
    ASSERT_TRUE(env.has_value()) << env.error();
    // The shell of the stand-in sets its working folder itself.
    const std::set<std::string> may_pass = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "PWD"};
    std::set<std::string> passed;
    std::istringstream lines(*env);
    for (std::string line; std::getline(lines, line);) passed.insert(line.substr(0, line.find('=')));
    for (const std::string& name : passed) EXPECT_TRUE(may_pass.contains(name)) << name << " reached the renderer";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_TRUE(passed.contains("UBSAN_OPTIONS")) << *env;
#else
    EXPECT_FALSE(passed.contains("UBSAN_OPTIONS")) << *env;
#endif
}

// The renderer leads a process group, and whatever it started in it ends
// with the renderer, however the renderer ended.
TEST(RendererProcess, WhatTheRendererStartedEndsWithIt) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* then;  // after it started a process that would outlive it
        const char* why;
    };
    const Case cases[] = {
        {"stopped past its output budget while it runs", "exec yes", "wrote past its output budget"},
        {"killed by its processor time", "while :; do :; done", "ran out of processor time"},
        {"ended by itself", "exit 7", "failed with exit status 7"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pid_file = dir / ("grandchild-" + std::to_string(++n));
        RendererLimits limits = renderer_limits(kDocument.size());
        limits.program = stand_in_renderer(
            dir, "starter-" + std::to_string(n),
            "sleep 600 </dev/null >/dev/null 2>&1 &\necho $! > '" + pid_file.string() + "'\n" + c.then);
        limits.cpu_seconds = 1;
        limits.wall_seconds = 120;
        const auto page = run_renderer(encode_request({}, limits.output_bytes, kDocument), limits);
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error(), c.why);
        ASSERT_TRUE(fs::exists(pid_file));
        const pid_t pid = std::stoi(tolvarin::test::read_file(pid_file));
        EXPECT_TRUE(tolvarin::test::process_ended(pid)) << "the renderer's process group outlived it";
        ::kill(pid, SIGKILL);
    }
}

// The renderer's own writer counts the page as it writes it and stops the
// reader past its budget.
TEST(RendererProcess, TheRealRendererStopsPastItsBudget) {
    std::string document;
    for (int i = 0; i < 200; ++i) document += "a *b* c\n\n";
    RendererLimits limits = renderer_limits(document.size());
    const auto whole = run_renderer(encode_request({}, limits.output_bytes, document), limits);
    ASSERT_TRUE(whole.has_value()) << whole.error();
    EXPECT_EQ(*whole, markdown_html(document, {}, limits.output_bytes).html);

    limits.output_bytes = whole->size() - 1;
    const auto cut = run_renderer(encode_request({}, limits.output_bytes, document), limits);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(), "wrote past its output budget");
    EXPECT_EQ(render_markdown(document, Omitted{}, limits), plain_html(document));
    EXPECT_EQ(markdown_html(document, {}, whole->size() - 1).stop, HtmlStop::PastBudget);
}

TEST(RendererProcess, AMissingRendererGivesThePlainTextPage) {
    TempDir dir;
    RendererLimits limits = renderer_limits(kDocument.size());
    limits.program = dir / "nothing-here";
    EXPECT_EQ(render_markdown(kDocument, Omitted{}, limits), kPlainPage);
}

// Beside the program in a build folder, else in the installed layout.
TEST(RendererProcess, FoundBesideTheProgramOrInItsHelperFolder) {
    TempDir dir;
    fs::create_directories(dir / "build");
    fs::create_directories(dir / "usr/bin");
    fs::create_directories(dir / "usr/libexec/tolvarin");
    write_file(dir / "build" / kRendererName, "");
    write_file(dir / "usr/libexec/tolvarin" / kRendererName, "");
    EXPECT_EQ(renderer_for(dir / "build/tolvarin"), dir / "build" / kRendererName);
    EXPECT_EQ(renderer_for(dir / "usr/bin/tolvarin"), dir / "usr/libexec/tolvarin" / kRendererName);
    EXPECT_EQ(renderer_for(dir / "usr/tolvarin"), std::nullopt);
    EXPECT_TRUE(find_renderer().has_value()) << "the test program has the renderer beside it";
}

// The page any document can fall back to writes as a reference only what a
// browser would read as the start of a tag or a reference, so no document
// makes it more than three times its own size.
TEST(PlainPage, OnlyWhatReadsAsMarkupIsAReference) {
    struct Case {
        const char* name;
        std::string document;
        std::string text;  // between <p> and </p>
    };
    const Case cases[] = {
        {"quotes and a closing bracket stay", "say \"hi\" 'there' > x", "say \"hi\" 'there' > x"},
        {"a lone ampersand and bracket stay", "a < b && c & d", "a < b && c & d"},
        {"references are not read", "&amp; &#60; &lt", "&amp;amp; &amp;#60; &amp;lt"},
        {"tags, comments and ends are not read", "<b>x</b><!-- c --><?p", "&lt;b>x&lt;/b>&lt;!-- c -->&lt;?p"},
        {"the paragraph's end is not closed early", "</p><script>", "&lt;/p>&lt;script>"},
        {"a last ampersand or bracket", "x &", "x &"},
        {"NUL becomes the replacement character", std::string("a\0b", 3), "a\uFFFDb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plain_html(c.document), "<p>" + c.text + "</p>\n");
    }
    // The shapes that grow most, each 1 MiB.
    for (const std::string& unit : std::vector<std::string>{"\"", "&", "<", "&a", "<a", "&#", std::string(1, '\0'), ">"}) {
        SCOPED_TRACE(unit);
        std::string document;
        while (document.size() < (1u << 20)) document += unit;
        EXPECT_LE(plain_html(document).size(), 3 * document.size() + 8);
    }
}

TEST(RendererRequest, RoundTripsAndRefusesWhatIsNoRequest) {
    ShotChoice shots{ShotChoice::Mode::Linked, {"shot-a.png", "shot-b.png"}};
    const std::string text = encode_request(shots, 1234, "x\n\ny");
    const auto request = decode_request(text);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->shots.mode, ShotChoice::Mode::Linked);
    EXPECT_EQ(request->shots.names, shots.names);
    EXPECT_EQ(request->budget, 1234u);
    EXPECT_EQ(request->markdown, "x\n\ny");
    for (const char* bad : {"", "l 12", "x 12\n\n", "l 1a\n\n", "l 12\nnot a shot\n\n", "l 12\nshot-a.png\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode_request(bad).has_value());
    }
}

}  // namespace
}  // namespace tolvarin::share

/*
 * Checks that whisper.cpp's messages reach the logger of a live route with known secrets masked,
 * and that one message becomes at most one log line. The route tests provoke a real message by
 * loading a model path that does not exist, then look at what arrived in a pipe or in recording
 * loggers. The line test calls the formatting function directly with its own levels and texts.
 */
#include "pipeline/whisper/library_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ggml.h>
#include <gtest/gtest.h>
#include <whisper.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log/known_secrets.h"
#include "core/log/stderr_logger.h"
#include "fakes/recording_logger.h"

namespace tolvarin::pipeline::whisper {
namespace {

// A path the library names in its messages, with a secret as one of its
// components.
constexpr const char* kModelPath = "/nonexistent/pw7/model.bin";

void library_logs_something() {
    // The failed load is what makes the library log. With no file at the path it returns null, so
    // there is no context to free.
    whisper_context* ctx = whisper_init_from_file_with_params(kModelPath, whisper_context_default_params());
    ASSERT_EQ(ctx, nullptr);
}

// What was written to the read end of a pipe so far.
std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    // Stops at the first read that yields no bytes. The pipe is non-blocking, so once it is empty
    // read returns -1 although the write end is still open; a blocking pipe would hang here.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

TEST(LibraryLogRoute, LibraryMessagesGoThroughTheRedactingLogger) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    auto known = std::make_shared<logging::KnownSecrets>();
    known->add("pw7");
    {
        // The inner scope ends the route before the pipe is read and closed, so no library message
        // can be sent to a closed descriptor.
        LibraryLogRoute route(std::make_shared<logging::StderrLogger>(known, fds[1]));
        library_logs_something();
    }
    const std::string written = drain(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_NE(written.find("whisper: whisper_init_from_file_with_params_no_state: failed to open "
                           "'/nonexistent/[redacted]/model.bin'\n"),
              std::string::npos)
        << written;
    EXPECT_EQ(written.find("pw7"), std::string::npos) << written;
}

TEST(LibraryLogRoute, NewestLiveRouteGetsTheMessagesWhateverOrderRoutesEnd) {
    auto a = std::make_shared<test::RecordingLogger>();
    auto b = std::make_shared<test::RecordingLogger>();
    auto c = std::make_shared<test::RecordingLogger>();
    // Which loggers got something from one library message.
    const auto who_logs = [&] {
        // Line counts before and after are compared, so lines left by earlier calls do not count.
        const std::size_t before[] = {a->lines().size(), b->lines().size(), c->lines().size()};
        library_logs_something();
        return std::vector<bool>{a->lines().size() > before[0], b->lines().size() > before[1],
                                 c->lines().size() > before[2]};
    };
    auto route_a = std::make_unique<LibraryLogRoute>(a);
    auto route_b = std::make_unique<LibraryLogRoute>(b);
    EXPECT_EQ(who_logs(), (std::vector<bool>{false, true, false}));
    // The route of a is still alive and takes over once the newer one is gone.
    route_b.reset();
    EXPECT_EQ(who_logs(), (std::vector<bool>{true, false, false}));
    auto route_c = std::make_unique<LibraryLogRoute>(c);
    // The older route ends first: the newer one keeps the messages.
    route_a.reset();
    EXPECT_EQ(who_logs(), (std::vector<bool>{false, false, true}));
    route_c.reset();
    EXPECT_EQ(who_logs(), (std::vector<bool>{false, false, false}));
}

TEST(LibraryLogLine, KeepsOneLinePerMessage) {
    struct Case {
        const char* name;
        int level;
        const char* text;
        std::optional<std::string> line;
    };
    // Line ends come off, \r\n as well as \n, and a text that is blank after that gives no line.
    // The level counts too: a continuation gets a prefixed line of its own, while debug text is
    // dropped.
    const Case cases[] = {
        {"info", GGML_LOG_LEVEL_INFO, "loading model\n", "whisper: loading model"},
        {"error keeps inner text", GGML_LOG_LEVEL_ERROR, "failed: 'a b'\r\n", "whisper: failed: 'a b'"},
        {"continuation", GGML_LOG_LEVEL_CONT, "done\n", "whisper: done"},
        {"debug is dropped", GGML_LOG_LEVEL_DEBUG, "tensor 12\n", std::nullopt},
        {"a lone dot stays", GGML_LOG_LEVEL_CONT, ".", "whisper: ."},
        {"only a line end", GGML_LOG_LEVEL_INFO, "\n", std::nullopt},
        {"blanks", GGML_LOG_LEVEL_INFO, "  \t\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(library_log_line(c.level, c.text), c.line);
    }
}

}  // namespace
}  // namespace tolvarin::pipeline::whisper

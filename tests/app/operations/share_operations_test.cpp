#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "app/core_fixture.h"
#include "recording/encoder/platform_default.h"
#include "recording/m4a_test_support.h"
#include "core/pipeline_state/pipeline_state.h"
#include "fakes/fake_opener.h"
#include "library/share/mail_draft.h"
#include "library/share/package_writer.h"
#include "recording/screenshots/screenshot_list.h"
#include "support/command_output.h"
#include "support/held_fuse_file.h"
#include "support/held_fuse_folder.h"
#include "support/process_ended.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;

using share::ShareOptions;
using test::CoreFixture;

Result<bool> write_shot_bytes(const fs::path& path) {
    test::write_file(path, "png bytes");
    return true;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// A recording made through the core with the real encoder: started, two
// seconds of tone from the microphone, one screenshot, stopped. Its job
// waits in the queue until the test runs it.
struct Recorded {
    CoreFixture f;
    std::string folder;
    fs::path dir;

    Recorded() {
        fs::create_directories(f.root());
        (void)f.fake.secrets->set(Provider::OpenAi, "sk-openai-test-0123456789");
        (void)f.fake.secrets->set(Provider::Anthropic, "anthropic-test-key-0123456789");
        Deps deps = f.fake.deps();
        deps.encoder = recording::encoder::platform_default();
        f.core = AppCore::create(test::memory_settings(f.root()), std::move(deps));
        EXPECT_TRUE(f.core->start_with("Clients", RecordingType::Meeting).has_value());
        folder = *f.core->status().dir;
        dir = f.root() / "Clients" / folder;
        const std::vector<float> tone = test::m4a::sine(48000, 2.0, 440.0, 0.3f);
        auto mic = f.fake.mic->last();
        for (std::size_t at = 0; mic && at < tone.size(); at += 480) {
            EXPECT_TRUE(mic->push(audio::Block(tone.begin() + at, tone.begin() + std::min(tone.size(), at + 480))));
        }
        auto shot = f.core->take_screenshot_with(write_shot_bytes);
        EXPECT_TRUE(shot.has_value() && shot->has_value());
        EXPECT_TRUE(f.core->stop().has_value());
    }

    ShareOptions options(ShareFormat format) const {
        return ShareOptions{"clients", folder, format, true, true, true, std::nullopt};
    }
};

TEST(ShareOperations, RecordedRecordingSharedAsHtmlAndZip) {
    Recorded r;
    // Queued but not yet run: the recording is busy.
    auto busy = r.f.core->share_preview("Clients", r.folder);
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error().kind(), Kind::RecordingBusy);

    r.f.fake.spawner.run_all();
    auto preview = r.f.core->share_preview("clients", r.folder);
    ASSERT_TRUE(preview.has_value()) << preview.error().display();
    EXPECT_TRUE(preview->output.has_value());
    EXPECT_TRUE(preview->transcript.has_value());
    EXPECT_TRUE(preview->audio.has_value());
    EXPECT_TRUE(preview->detail.ends_with(" · 00:02")) << preview->detail;
    ASSERT_EQ(preview->shots.size(), 1u);

    const fs::path out = r.f.dir / "out";
    auto html = r.f.core->write_share_into(r.options(ShareFormat::Html), out, false);
    ASSERT_TRUE(html.has_value()) << html.error().display();
    EXPECT_EQ(html->file, preview->name + ".html");
    EXPECT_EQ(html->path, out / html->file);
    EXPECT_EQ(html->bytes, fs::file_size(html->path));
    const std::string page = test::read_file(html->path);
    EXPECT_NE(page.find("data:image/png;base64,"), std::string::npos);
    EXPECT_EQ(page.find("src=\"" + preview->shots[0].file), std::string::npos);

    auto zip = r.f.core->write_share_into(r.options(ShareFormat::Zip), out, false);
    ASSERT_TRUE(zip.has_value()) << zip.error().display();
    EXPECT_EQ(zip->file, preview->name + ".zip");
    EXPECT_EQ(std::system(("unzip -tq '" + zip->path.string() + "' >/dev/null").c_str()), 0);
    const std::string listing = "unzip -l '" + zip->path.string() + "' | grep -q '" + preview->name + "/audio.m4a'";
    EXPECT_EQ(std::system(listing.c_str()), 0);

    // A second mail draft never overwrites the first package; the share
    // sheet's staging replaces its own.
    auto again = r.f.core->write_share_into(r.options(ShareFormat::Zip), out, false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->file, preview->name + " 2.zip");
    auto staged = r.f.core->write_share_into(r.options(ShareFormat::Zip), out, true);
    ASSERT_TRUE(staged.has_value());
    EXPECT_EQ(staged->file, preview->name + ".zip");
    EXPECT_EQ(names_in(out), (std::set<std::string>{preview->name + ".html", preview->name + ".zip",
                                                    preview->name + " 2.zip"}));
}

TEST(ShareOperations, RunningRecordingIsRefused) {
    CoreFixture f;
    f.make();
    ASSERT_TRUE(f.core->start_with("Clients", RecordingType::Meeting).has_value());
    const std::string folder = *f.core->status().dir;
    for (const char* project : {"Clients", "CLIENTS"}) {
        auto source = f.core->share_source(project, folder);
        ASSERT_FALSE(source.has_value());
        EXPECT_EQ(source.error().kind(), Kind::RecordingBusy);
    }
    auto mail = f.core->share_mailto(ShareOptions{"Clients", folder, ShareFormat::Zip, true, false, false, {}});
    EXPECT_EQ(mail.error().kind(), Kind::RecordingBusy);
    (void)f.core->discard();
}

TEST(ShareOperations, MailDraftCarriesTitleHeaderAndSummary) {
    Recorded r;
    r.f.fake.spawner.run_all();
    auto recording = r.f.core->share_source("Clients", r.folder);
    ASSERT_TRUE(recording.has_value());
    auto with_summary = r.f.core->share_mailto(r.options(ShareFormat::Zip));
    ASSERT_TRUE(with_summary.has_value()) << with_summary.error().display();
    EXPECT_TRUE(with_summary->starts_with("mailto:?subject="));
    const std::string header = share::encode_component("Clients · " + recording->detail());
    EXPECT_NE(with_summary->find("&body=" + header + "%0D%0A%0D%0A"), std::string::npos) << *with_summary;
    EXPECT_EQ(with_summary->find("shot-"), std::string::npos);

    ShareOptions no_output = r.options(ShareFormat::Zip);
    no_output.output = false;
    EXPECT_TRUE(r.f.core->share_mailto(no_output)->ends_with("&body=" + header));
}

// Export, mail and the mail's package carry the document the reading pane
// shows, by the same rule: after a write-again that failed, the one still
// on disk under the other kind's name; else the one pipeline.json names.
// The preview, the page's meta line, the mail's header and the package's
// name all name that document's kind, none where it cannot be told.
TEST(ShareOperations, SharesTheWrittenDocumentTheFolderHolds) {
    struct Case {
        const char* name;
        const char* folder;
        RecordingType kind;
        PipelineStage stage;
        std::optional<std::string> named;
        std::vector<std::string> documents;
        std::string shared;
        const char* package;
        const char* detail;
    };
    const Case cases[] = {
        {"a write-again as a prompt that failed", "20261105-1951", RecordingType::Prompt, PipelineStage::Failed,
         std::nullopt, {"summary.md"}, "summary.md", "Clients-2026-11-05-1951-recording", "5 Nov 2026 19:51"},
        {"the named output of the other kind", "20261105-1952", RecordingType::Meeting, PipelineStage::Done,
         "prompt.md", {"prompt.md"}, "prompt.md", "Clients-2026-11-05-1952-prompt", "Prompt · 5 Nov 2026 19:52"},
        {"both present, the named one", "20261105-1953", RecordingType::Meeting, PipelineStage::Done, "prompt.md",
         {"summary.md", "prompt.md"}, "prompt.md", "Clients-2026-11-05-1953-prompt", "Prompt · 5 Nov 2026 19:53"},
    };
    CoreFixture f;
    f.make();
    const fs::path out = f.dir / "out";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = f.root() / "Clients" / c.folder;
        fs::create_directories(dir);
        PipelineState state;
        state.kind = c.kind;
        state.stage = c.stage;
        state.output = c.named;
        state.updated_at = "2026-11-05T20:00:00";
        ASSERT_TRUE(pipeline_state::write_state(dir, state).has_value());
        for (const std::string& doc : c.documents) test::write_file(dir / doc, "# Notes\n\nWords of " + doc + "\n");
        test::write_file(dir / "transcript.md", "# Transcript\n\nSpoken words\n");

        auto preview = f.core->share_preview("Clients", c.folder);
        ASSERT_TRUE(preview.has_value()) << preview.error().display();
        ASSERT_TRUE(preview->output.has_value());
        EXPECT_EQ(preview->output->file, c.shared);
        EXPECT_EQ(preview->name, c.package);
        EXPECT_EQ(preview->detail, c.detail);
        const std::string meta = std::string("Clients · ") + c.detail;

        const ShareOptions options{"Clients", c.folder, ShareFormat::Zip, true, false, false, std::nullopt};
        auto mailed = f.core->write_share_into(options, out, false);
        ASSERT_TRUE(mailed.has_value()) << mailed.error().display();
        EXPECT_EQ(mailed->file, std::string(c.package) + ".zip");
        const std::string page = c.shared.substr(0, c.shared.size() - 3) + ".html";
        EXPECT_EQ(test::command_output("zipinfo -1 '" + mailed->path.string() + "'"),
                  std::string(c.package) + "/" + c.shared + "\n" + c.package + "/" + page + "\n");

        ShareOptions page_only = options;
        page_only.format = ShareFormat::Html;
        auto exported = f.core->write_share(page_only, out / "export.html", share::Placement::Replace);
        ASSERT_TRUE(exported.has_value()) << exported.error().display();
        const std::string html = test::read_file(exported->path);
        EXPECT_NE(html.find("Words of " + c.shared), std::string::npos);
        EXPECT_NE(html.find("<p class=\"meta\">" + meta + "</p>"), std::string::npos) << html;

        auto mail = f.core->share_mailto(options);
        ASSERT_TRUE(mail.has_value()) << mail.error().display();
        EXPECT_NE(mail->find(share::encode_component("Words of " + c.shared)), std::string::npos) << *mail;
        EXPECT_NE(mail->find("&body=" + share::encode_component(meta) + "%0D%0A%0D%0A"), std::string::npos) << *mail;
    }
}

// Polls `done` until it holds or `limit` has passed.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The end of a program that leaves an export running removes the hidden file
// the package was being written to, in the folder the user chose. The
// recording's audio lies on a drive that stops answering halfway through
// the file, which holds the export there, its package begun, until the end
// has removed it; the export then fails to give it its name and leaves
// nothing behind.
TEST(ShareOperations, EndRemovesThePackageStillBeingWritten) {
    CoreFixture f;
    f.make();
    const std::string folder = "20261105-1951";
    const fs::path dir = f.root() / "Clients" / folder;
    fs::create_directories(dir);
    // Made before the file, so that the file goes first and answers a read
    // still held before the export is waited for.
    Result<share::ShareResult> written = fail(AppError::io("not run"));
    std::jthread writer;
    constexpr std::uint64_t kAudioBytes = 4u << 20;
    test::HeldFuseFile audio(dir / "audio.m4a", kAudioBytes);
    // Only a machine that lets its root mount a FUSE file can hold a read
    // this way; elsewhere the test says why it did not run.
    if (!audio.available()) GTEST_SKIP() << audio.problem();
    // Past what the share reads of the audio before it begins the package
    // (the header that gives the recording's length).
    audio.hold_read_reaching(kAudioBytes / 2);
    const ShareOptions options{"Clients", folder, ShareFormat::Zip, false, false, true, std::nullopt};
    const fs::path out = f.dir / "out";
    fs::create_directories(out);

    writer = std::jthread([&] { written = f.core->write_share(options, out / "export.zip"); });
    ASSERT_TRUE(eventually([&] { return audio.holding(); }, std::chrono::seconds(60)))
        << "the export never read the audio's second half";
    const std::set<std::string> writing = names_in(out);
    ASSERT_EQ(writing.size(), 1u);
    EXPECT_TRUE(writing.begin()->starts_with(".export.zip.") && writing.begin()->ends_with(".part"))
        << *writing.begin();

    f.core->remove_unfinished_packages();
    EXPECT_TRUE(names_in(out).empty());
    audio.answer_held();
    writer.join();
    EXPECT_FALSE(written.has_value()) << "the export took its name after the end removed its file";
    EXPECT_TRUE(names_in(out).empty());
}

// Whether one byte comes through `fd` within `limit`.
bool byte_within(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1 && ::read(fd, &byte, 1) == 1;
}

// A folder that stops answering a package's write (not its creation) holds
// the writer in the kernel, and the process with it, until it answers; a
// removal of the part file waits behind that write. The end does not: it
// hands the removal to a process of its own and goes on within seconds.
// Once the folder answers, the file is gone, although the program that
// wrote it is gone by then.
TEST(ShareOperations, EndLeavesAPackageWhoseWriteAFolderHoldsToBeRemovedOnceItAnswers) {
    test::TempDir place;
    int go[2];
    int told[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
    // The program: a copy of this test that only ever ends in _exit. Made
    // before the folder's serving thread starts, so that it copies no lock
    // that thread holds, and without the folder's device, so that the
    // folder can still go. It exports once the folder is there, and ends
    // as the program does once the write is held, saying when the removal
    // let it go on.
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(go[1]);
        ::close(told[0]);
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1 || byte != 'm') _exit(2);
        auto* f = new CoreFixture();
        f->make();
        const std::string folder = "20261105-1951";
        fs::create_directories(f->root() / "Clients" / folder);
        test::write_file(f->root() / "Clients" / folder / "audio.m4a", std::string(64 << 10, 'a'));
        const ShareOptions options{"Clients", folder, ShareFormat::Zip, false, false, true, std::nullopt};
        new std::thread([f, options, target = place / "out" / "export.zip"] {
            (void)f->core->write_share(options, target);
        });
        if (::read(go[0], &byte, 1) != 1) _exit(2);
        f->core->remove_unfinished_packages();
        (void)!::write(told[1], "r", 1);
        std::error_code ec;
        fs::remove_all(f->dir.path(), ec);
        _exit(0);
    }
    ::close(go[0]);
    ::close(told[1]);
    test::HeldFuseFolder out(place / "out");
    if (!out.available()) {
        ::close(go[1]);
        ::close(told[0]);
        ::waitpid(program, nullptr, 0);
        GTEST_SKIP() << out.problem();
    }
    out.hold_next_write();
    ASSERT_EQ(::write(go[1], "m", 1), 1);
    const auto end_program = [&] {
        ::close(go[1]);
        ::close(told[0]);
        ::kill(program, SIGKILL);
        out.release();
        ::waitpid(program, nullptr, 0);
    };
    if (!eventually([&] { return out.holding(); }, std::chrono::seconds(60))) {
        std::string threads;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(program) + "/task", ec))
            threads += test::read_file(task.path() / "stat") + " " + test::read_file(task.path() / "wchan") + "\n";
        std::string names;
        for (const std::string& name : out.names()) names += name + " ";
        end_program();
        FAIL() << "the package's write never reached the folder; in it: " << names << "\n" << threads;
    }
    const std::set<std::string> writing = out.names();
    ASSERT_EQ(writing.size(), 1u);
    EXPECT_TRUE(writing.begin()->starts_with(".export.zip.") && writing.begin()->ends_with(".part")) << *writing.begin();

    ASSERT_EQ(::write(go[1], "x", 1), 1);
    // The removal waits a moment for its process, then lets the end go on
    // while the folder still holds the write.
    const bool went_on = byte_within(told[0], std::chrono::seconds(15));
    EXPECT_TRUE(went_on) << "the end waited on the folder";
    EXPECT_TRUE(out.holding());
    out.answer_held();

    int status = -1;
    const bool ended = eventually([&] { return ::waitpid(program, &status, WNOHANG) == program; },
                                  std::chrono::seconds(60));
    if (!ended) end_program();
    ASSERT_TRUE(ended) << "the program did not end once the folder answered";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto parts_left = [&] {
        std::string parts;
        for (const std::string& name : out.names())
            if (name.ends_with(".part")) parts += name + " ";
        return parts;
    };
    EXPECT_TRUE(eventually([&] { return parts_left().empty(); }, std::chrono::seconds(30))) << parts_left();
    ::close(go[1]);
    ::close(told[0]);
}

TEST(ShareOperations, RevealRecordingChecksAsSharingDoes) {
    CoreFixture f;
    f.make();
    fs::create_directories(f.root() / "Clients" / "20261105-1951");
    fs::create_directories(f.root() / "Clients" / "notes");
    test::FakeOpener opener;
    ASSERT_TRUE(f.core->reveal_recording("clients", "20261105-1951", opener).has_value());
    EXPECT_EQ(opener.calls().paths.back(), f.root() / "Clients" / "20261105-1951");
    EXPECT_EQ(f.core->reveal_recording("Clients", "notes", opener).error().kind(), Kind::RecordingNotFound);
    EXPECT_EQ(f.core->reveal_recording("Nobody", "20261105-1951", opener).error().kind(), Kind::ProjectNotFound);
}

}  // namespace
}  // namespace tolvarin

/*
 * Runs the core's import operations on small audio files made in the fixture's folder and checks
 * the two ways an import can go wrong: a bad request is an error as a whole, while a bad file is
 * one entry in the failures of a successful outcome. Jobs for imported files stay pending in the
 * fake spawner, so their number tells how many were queued. The last test covers offers, which the
 * core keeps until one take empties them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core_fixture.h"
#include "library/import/made_audio.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using import::ImportItem;
using import::ImportRequest;
using import::ImportSource;
using test::ffmpeg;
using test::tone;

ImportItem item(const fs::path& path) {
    // All items made here share one recording time, so two of them imported into one project
    // compete for the folder name 20240501-0930.
    return ImportItem{path.string(), std::nullopt, "2024-05-01T09:30"};
}

// Apart from the empty list, each request carries a real audio file, so the refusal comes from the
// request and not from what it asks to import.
TEST(ImportRecordings, RequestErrorsComeBeforeAnyFileOrProject) {
    test::CoreFixture f;
    f.make();
    const fs::path wav = ffmpeg(f.dir / "talk.wav", tone(16000, 1));
    struct Case {
        const char* name;
        ImportRequest request;
        const char* code;
        // With nullptr the wording is left unchecked and only the code is compared.
        const char* message;
    } cases[] = {
        {"language", {"New", RecordingType::Meeting, "klingon", {item(wav)}}, "invalid_language",
         "Choose a language from the list"},
        {"no items", {"New", RecordingType::Meeting, "auto", {}}, "import_failed", "Choose at least one file to import"},
        {"project name", {"con", RecordingType::Meeting, "auto", {item(wav)}}, "invalid_project_name", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = f.core->import_recordings(c.request, ImportSource::File);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().code(), c.code);
        if (c.message) {
            EXPECT_EQ(outcome.error().message(), c.message);
        }
    }
    // An empty root shows that not even the project "New" was made before the request was refused.
    EXPECT_EQ(test::CoreFixture::entries(f.root()), std::vector<std::string>{});
    EXPECT_EQ(f.fake.spawner.pending(), 0u);
}

// Three files of which one cannot be decoded: two recordings with a job
// each, one failure naming the file, in the project as it is on disk.
TEST(ImportRecordings, EachFileOnItsOwnIntoTheProjectAsOnDisk) {
    test::CoreFixture f;
    f.make();
    ASSERT_TRUE(f.core->create_project("Clients").has_value());
    const fs::path a = ffmpeg(f.dir / "a.wav", tone(16000, 1));
    const fs::path opus = ffmpeg(f.dir / "voice.ogg", tone(48000, 1) + " -c:a libopus");
    const fs::path b = ffmpeg(f.dir / "b.mp3", tone(44100, 1));
    const ImportRequest request{"clients", RecordingType::Brainstorm, "de", {item(a), item(opus), item(b)}};

    auto outcome = f.core->import_recordings(request, ImportSource::File);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    EXPECT_EQ(outcome->project, "Clients");
    // All three items ask for 20240501-0930: a.wav gets it, voice.ogg fails without using up a
    // number, and b.mp3 takes the next free name with the suffix -2.
    EXPECT_EQ(outcome->folders, (std::vector<std::string>{"20240501-0930", "20240501-0930-2"}));
    EXPECT_EQ(outcome->failed,
              (std::vector<import::ImportFailure>{{"voice.ogg", "Tolvarin can't decode this kind of audio"}}));
    EXPECT_EQ(f.fake.spawner.pending(), 2u);
    for (const std::string& folder : outcome->folders) {
        SCOPED_TRACE(folder);
        // The jobs have not run yet, so both folders must still count as being processed.
        EXPECT_TRUE(f.core->in_flight(f.root() / "Clients" / folder));
        const auto info = import::read_info(f.root() / "Clients" / folder);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->source, ImportSource::File);
    }
    EXPECT_FALSE(f.fake.sink->statuses().empty());
}

// When every file fails the outcome is still a value, with no folders and one failure for each
// file, and the project that the request named is there all the same.
TEST(ImportRecordings, NewProjectIsCreatedAndAnAllFailedRequestStillAnswers) {
    test::CoreFixture f;
    f.make();
    test::write_file(f.dir / "empty.wav", "");
    const ImportRequest request{"Fresh", RecordingType::Meeting, "auto",
                                {item(f.dir / "gone.wav"), item(f.dir / "empty.wav")}};
    auto outcome = f.core->import_recordings(request, ImportSource::Watch);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    EXPECT_EQ(outcome->project, "Fresh");
    EXPECT_TRUE(outcome->folders.empty());
    // The failures come in the order of the request. gone.wav was never written, while empty.wav
    // exists with no bytes, and each has its own message.
    EXPECT_EQ(outcome->failed, (std::vector<import::ImportFailure>{{"gone.wav", "The file is gone"},
                                                                   {"empty.wav", "The file is empty"}}));
    EXPECT_TRUE(fs::is_directory(f.root() / "Fresh"));
}

// A folder name holds four digits of year: a time outside them is refused
// by name, and nothing of it (audio, import record, job) stays behind.
TEST(ImportRecordings, OnlyRecordingTimesWhoseYearAFolderNameHolds) {
    test::CoreFixture f;
    f.make();
    ASSERT_TRUE(f.core->create_project("Clients").has_value());
    const fs::path wav = ffmpeg(f.dir / "talk.wav", tone(16000, 1));
    struct Case {
        const char* name;
        const char* recorded_at;
        const char* folder;  // nullptr: refused
    } cases[] = {
        {"year 0", "0000-01-01T00:00", nullptr},
        {"year 999", "0999-12-31T23:59", nullptr},
        {"year 1000", "1000-01-01T00:00", "10000101-0000"},
        {"year 9999", "9999-12-31T23:59", "99991231-2359"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The four cases share one core, so jobs are counted from here: an accepted time adds one,
        // a refused time adds none.
        const std::size_t jobs = f.fake.spawner.pending();
        const ImportRequest request{"Clients", RecordingType::Meeting, "auto",
                                    {ImportItem{wav.string(), std::nullopt, c.recorded_at}}};
        auto outcome = f.core->import_recordings(request, ImportSource::File);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
        if (c.folder) {
            EXPECT_EQ(outcome->folders, std::vector<std::string>{c.folder});
            EXPECT_TRUE(outcome->failed.empty());
            EXPECT_EQ(f.fake.spawner.pending(), jobs + 1);
        } else {
            EXPECT_TRUE(outcome->folders.empty());
            EXPECT_EQ(outcome->failed, (std::vector<import::ImportFailure>{
                                           {"talk.wav", "The recording's year must be between 1000 and 9999"}}));
            EXPECT_EQ(f.fake.spawner.pending(), jobs);
        }
    }
    // Only the two recordings that were made, each one listed.
    EXPECT_EQ(test::CoreFixture::entries(f.root() / "Clients"),
              (std::vector<std::string>{".templates", "10000101-0000", "99991231-2359"}));
    auto listed = f.core->list_recordings("Clients");
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    EXPECT_EQ(listed->size(), 2u);
}

// a.wav is offered twice, by its own path and through the folder that holds it, and must come out
// once. notes.txt is never written, so it gives no offer.
TEST(ImportOffers, KeptOnceTakenOnceAndGoneFilesDropped) {
    test::CoreFixture f;
    f.make();
    const fs::path picked = f.dir / "picked";
    fs::create_directory(picked);
    const fs::path a = ffmpeg(picked / "a.wav", tone(16000, 1));
    const fs::path b = ffmpeg(f.dir / "b.wav", tone(16000, 1));
    test::write_file(f.dir / "c.wav", "soon gone");

    f.core->offer_import({a.string(), (f.dir / "c.wav").string()});
    f.core->offer_import({picked.string(), b.string(), (f.dir / "notes.txt").string()});
    // c.wav exists when it is offered and is gone before the take, so an offer has to be checked
    // against the disk again when it is handed out.
    fs::remove(f.dir / "c.wav");

    const auto offers = f.core->take_import_offers();
    ASSERT_EQ(offers.size(), 2u);
    // The order is that of the first offer: a.wav from the first call, then b.wav from the second.
    EXPECT_EQ(offers[0].path, a);
    EXPECT_EQ(offers[1].path, b);
    EXPECT_EQ(offers[0].problem, std::nullopt);
    EXPECT_EQ(offers[0].duration_ms, 1000u);
    EXPECT_TRUE(f.core->take_import_offers().empty());

    // The kept offers are empty by now, so this answer comes from the given paths alone: the
    // folder yields the file in it, and the missing notes.txt yields nothing.
    const auto probed = f.core->probe_import({picked.string(), (f.dir / "notes.txt").string()});
    ASSERT_EQ(probed.size(), 1u);
    EXPECT_EQ(probed[0].file, "a.wav");
    EXPECT_TRUE(f.core->probe_import({}).empty());
}

}  // namespace
}  // namespace tolvarin

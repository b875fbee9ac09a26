/*
 * Runs probe, transcode and import_file on audio made by ffmpeg and on files written to be
 * refused, with a fake encoder in place of the real one. The tests make their files in a TempDir
 * of their own and compare the candidate, the frame count or the folder left in the library with
 * what they expect. Encoded brings the fake's log and rate back out, so a test can tell how much
 * was encoded and whether anything was. Imports read the time from FixedClock, which makes the
 * import time in a record predictable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/time/local_date_time.h"
#include "library/import/import_file.h"
#include "library/import/import_info.h"
#include "library/import/import_time.h"
#include "library/import/probe.h"
#include "library/import/transcode.h"
#include "library/import/made_audio.h"
#include <sys/stat.h>
#include <chrono>
#include <thread>
#include "recording/fake_recording_parts.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"
#include "library/import/fixed_clock.h"

namespace tolvarin::import {
namespace {

namespace fs = std::filesystem;
using test::ffmpeg;
using test::TempDir;
using test::tone;
using test::write_file;

using test::FixedClock;

// A fake encoder that also keeps the rate it was made for.
struct Encoded {
    // Handed to the fake when factory() is called, so a test has to set them before that.
    test::FakeEncoder::Faults faults;
    // Shared with the fake, so the samples can still be counted after the code under test has let
    // go of its encoder.
    std::shared_ptr<test::EncoderLog> log = std::make_shared<test::EncoderLog>();
    // Stays 0 until an encoder is asked for, then holds the rate of the latest request.
    std::shared_ptr<std::uint32_t> rate = std::make_shared<std::uint32_t>(0);

    recording::encoder::EncoderFactory factory() const {
        // The lambda holds its own copy of the rate pointer and not this, so copies of the factory
        // write to the same number the test reads.
        return [inner = test::FakeEncoder::factory(faults, log), rate = rate](const fs::path& path, std::uint32_t r) {
            *rate = r;
            return inner(path, r);
        };
    }
    std::size_t samples() const {
        // The log is guarded by its own mutex, so the count is taken under it.
        std::lock_guard lock(log->mutex);
        return log->samples.size();
    }
};

// Every accepted container and codec, made by ffmpeg: each probes without a
// problem and with its duration, and transcodes to one channel at the rate
// the library keeps for it, the whole length of it.
TEST(ImportAudio, EveryAcceptedFormatProbesAndTranscodesAtItsOutputRate) {
    TempDir dir;
    struct Case {
        const char* name;
        // What ffmpeg is told besides the file name. The film.mp4 row adds a video stream, so the
        // audio has to be found among several streams.
        std::string args;
        // Of the rates in this table, 8000, 11025 and 96000 become 48000, and the others, from
        // 16000 to 48000, are kept as they are.
        std::uint32_t out_rate;
    } cases[] = {
        {"stereo.wav", tone(44100, 2) + " -ac 2", 44100},
        {"mono.mp3", tone(11025, 2) + " -ac 1 -c:a libmp3lame", 48000},
        {"high.flac", tone(96000, 2) + " -ac 2", 48000},
        {"talk.ogg", tone(22050, 2) + " -ac 2 -c:a libvorbis", 22050},
        {"talk.oga", tone(32000, 2) + " -ac 1 -c:a flac -f ogg", 32000},
        {"lossless.m4a", tone(16000, 2) + " -c:a alac", 16000},
        {"apple.caf", tone(24000, 2) + " -c:a pcm_s16be", 24000},
        {"studio.aiff", tone(32000, 2) + " -ac 2", 32000},
        {"old.aif", tone(8000, 2) + " -c:a pcm_s16be -f aiff", 48000},
        {"adpcm.wav", tone(8000, 2) + " -c:a adpcm_ima_wav", 48000},
        {"film.mp4", tone(48000, 2) + " -f lavfi -i testsrc=duration=2:size=64x64:rate=10 -c:v mpeg4 -c:a libmp3lame",
         48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = ffmpeg(dir / c.name, c.args);
        const ImportCandidate candidate = probe(file);
        EXPECT_EQ(candidate.problem, std::nullopt);
        ASSERT_TRUE(candidate.duration_ms.has_value());
        // Lossy encoders fill up whole frames, so the length can't be exact: one MP3 frame at
        // 11025 Hz is 576 samples, about 52 ms.
        EXPECT_NEAR(static_cast<double>(*candidate.duration_ms), 2000.0, 150.0);
        EXPECT_EQ(candidate.bytes, fs::file_size(file));

        Encoded encoded;
        auto frames = transcode(file, dir / "out.m4a", encoded.factory());
        ASSERT_TRUE(frames.has_value()) << frames.error().display();
        EXPECT_EQ(*encoded.rate, c.out_rate);
        // The frames reported must equal the samples the encoder got. With two channels there
        // would be twice as many samples as frames, so this also shows that the output is mono.
        EXPECT_EQ(*frames, encoded.samples());
        // For mono.mp3 that is 2 x 48000 = 96000 frames, give or take 2880, or 60 ms.
        EXPECT_NEAR(static_cast<double>(*frames), 2.0 * c.out_rate, 0.06 * c.out_rate);
    }
}

// A stream whose rate changes midway (two MP3 streams at other rates, one
// after the other) keeps its speed: every buffer is resampled from its own
// rate, so the output lasts as long as both parts together.
TEST(ImportAudio, RateChangeMidStreamKeepsTheSpeed) {
    TempDir dir;
    const fs::path first = ffmpeg(dir / "a.mp3", tone(44100, 2) + " -ac 1 -c:a libmp3lame");
    const fs::path second = ffmpeg(dir / "b.mp3", tone(22050, 2) + " -ac 2 -c:a libmp3lame");
    // MP3 is a run of frames with a header on each, so two files joined byte by byte read as one
    // stream.
    const std::string joined = test::read_file(first) + test::read_file(second);
    write_file(dir / "joined.mp3", joined);

    Encoded encoded;
    auto frames = transcode(dir / "joined.mp3", dir / "out.m4a", encoded.factory());
    ASSERT_TRUE(frames.has_value()) << frames.error().display();
    EXPECT_EQ(*encoded.rate, 44100u);
    // The second part holds about 44100 samples at 22050 Hz, which must become 88200 at the output
    // rate. Passed on without resampling they would last one second, and the total would be near 3
    // x 44100 instead of 4 x 44100.
    EXPECT_NEAR(static_cast<double>(*frames), 4.0 * 44100, 0.1 * 44100);
}

// A file cut off in the middle (a copy that stopped) imports the audio that
// is there rather than failing or making up the rest.
TEST(ImportAudio, TruncatedFileGivesTheAudioThatIsThere) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string args;
    } cases[] = {
        {"cut.mp3", tone(44100, 4) + " -c:a libmp3lame"},
        {"cut.flac", tone(44100, 4)},
        {"cut.wav", tone(44100, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path whole = ffmpeg(dir / (std::string("whole-") + c.name), c.args);
        // Half of the bytes go, but the header at the front stays, so a length written there still
        // speaks of four seconds.
        write_file(dir / c.name, test::read_file(whole).substr(0, fs::file_size(whole) / 2));
        EXPECT_EQ(probe(dir / c.name).problem, std::nullopt);
        Encoded encoded;
        auto frames = transcode(dir / c.name, dir / "out.m4a", encoded.factory());
        ASSERT_TRUE(frames.has_value()) << frames.error().display();
        // A damaged last frame and a parser that needs the next frame's
        // header to end one may each cost a few frames at the cut.
        EXPECT_GT(*frames, 1.4 * 44100);
        // Half of four seconds is 88200 frames. Filling the lost half with silence would give
        // about 176400, far above this bound of 92610.
        EXPECT_LT(*frames, 2.1 * 44100);
    }
}

TEST(ImportAudio, ProbeProblemsInTheirOrder) {
    TempDir dir;
    const fs::path opus = ffmpeg(dir / "voice.ogg", tone(48000, 1) + " -c:a libopus");
    const fs::path wav = ffmpeg(dir / "Weekly sync.wav", tone(16000, 1));
    write_file(dir / "empty.wav", "");
    // Breaks two rules, being empty and having a refused extension. The table expects the
    // extension to be reported.
    write_file(dir / "notes.txt", "");
    // The name is accepted and the file has bytes in it, but a run of z holds no MP3 frame header,
    // so the content is what fails.
    write_file(dir / "noise.mp3", std::string(4096, 'z'));
    write_file(dir / "track.opus", "x");
    fs::create_directory(dir / "folder.wav");
    // The target is a good file, so the link itself is the reason for the refusal.
    fs::create_symlink(wav, dir / "link.wav");
    // Sparse files: the size rule looks only at the size.
    for (const auto& [name, size] : {std::pair{"big.wav", kMaxImportBytes}, {"bigger.wav", kMaxImportBytes + 1}}) {
        write_file(dir / name, "");
        // A file of exactly kMaxImportBytes passes the size rule, so big.wav gets as far as being
        // read and fails there. One byte more is refused for its size.
        fs::resize_file(dir / name, size);
    }
    struct Case {
        const char* name;
        std::optional<std::string> problem;
    } cases[] = {
        {"gone.wav", "The file is gone"},
        {"folder.wav", "Not a regular file"},
        {"link.wav", "Not a regular file"},
        {"notes.txt", "Not an audio file Tolvarin can import"},
        {"track.opus", "Not an audio file Tolvarin can import"},
        {"empty.wav", "The file is empty"},
        {"bigger.wav", "Larger than 4 GB"},
        {"big.wav", "Tolvarin can't read this file"},
        {"noise.mp3", "Tolvarin can't read this file"},
        {"voice.ogg", "Tolvarin can't decode this kind of audio"},
        {"Weekly sync.wav", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportCandidate candidate = probe(dir / c.name);
        EXPECT_EQ(candidate.problem, c.problem);
        // The name is filled in for refused files too, even for one that doesn't exist.
        EXPECT_EQ(candidate.file, c.name);
    }
    const ImportCandidate ok = probe(wav);
    EXPECT_EQ(ok.title, "Weekly sync");
    // WAV has no frames to fill up, so 16000 samples at 16000 Hz give exactly 1000 ms.
    EXPECT_EQ(ok.duration_ms, 1000u);
    // A refused file has no duration but still gets a recorded time.
    const ImportCandidate empty = probe(dir / "empty.wav");
    EXPECT_EQ(empty.duration_ms, std::nullopt);
    EXPECT_EQ(empty.recorded_at, format_time(local_now()));
}

// Files that name other files or addresses (a streaming playlist, a concat
// list, a session description) are refused as not audio, whatever their
// extension, before anything they name is opened: no connection reaches the
// address they give, and the other recording's audio is never read.
TEST(ImportAudio, ListsAndSessionFilesAreRefusedWithoutOpeningWhatTheyName) {
    TempDir dir;
    fs::create_directory(dir / "Library");
    // The handler does nothing, as the test needs only the port and the count of connections.
    test::LoopbackListener listener([](int, const test::StopFlag&) {});
    const std::string address = "127.0.0.1:" + std::to_string(listener.port());
    // A readable recording that the lists point to. If a list were followed, this would supply
    // samples where a refusal is expected.
    const fs::path other = ffmpeg(dir / "audio.m4a", tone(48000, 1) + " -c:a aac");
    struct Case {
        const char* kind;
        std::string text;
    } cases[] = {
        {"HLS playlist",
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nhttp://" + address +
             "/segment.mp3\n#EXTINF:10.0,\nfile:" + other.string() + "\n#EXT-X-ENDLIST\n"},
        {"HLS playlist of local files", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nfile:" + other.string() +
                                            "\n#EXT-X-ENDLIST\n"},
        {"ffconcat list", "ffconcat version 1.0\nfile 'http://" + address + "/a.mp3'\nfile '" + other.string() +
                              "'\nfile audio.m4a\n"},
        {"SDP file", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=call\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio " +
                         std::to_string(listener.port()) + " RTP/AVP 0\na=rtpmap:0 PCMU/8000\n"},
    };
    for (const Case& c : cases) {
        // Both extensions are accepted ones, so the refusal has to come from the content.
        for (const char* name : {"notes.mp3", "call.m4a"}) {
            SCOPED_TRACE(std::string(c.kind) + " as " + name);
            write_file(dir / name, c.text);
            EXPECT_EQ(probe(dir / name).problem, "Not an audio file Tolvarin can import");
            Encoded encoded;
            auto imported = import_file(dir / "Library", "Inbox", ImportItem{(dir / name).string(), std::nullopt, ""},
                                        ImportSource::Watch, encoded.factory(), FixedClock{});
            ASSERT_FALSE(imported.has_value());
            EXPECT_EQ(imported.error().message(), "Not an audio file Tolvarin can import");
            // With no samples encoded and no project folder made, the refusal came before any
            // lasting work.
            EXPECT_EQ(encoded.samples(), 0u);
            EXPECT_FALSE(fs::exists(dir / "Library" / "Inbox"));
        }
    }
    // A connection of our own, accepted after any earlier one, tells when
    // the listener has taken every connection made before it.
    const int sentinel = test::connect_loopback(listener.port());
    // Looks every 10 ms and gives up after 500 rounds, about five seconds, so the test can't hang
    // here.
    for (int i = 0; i < 500 && listener.connections() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(sentinel);
    // The one connection expected is the sentinel's own, which is why the count is not 0.
    EXPECT_EQ(listener.connections(), 1u) << "a file made the import connect to the address it names";
}

// An AAC M4A is the library's own format: it arrives as an identical copy.
TEST(ImportFile, NativeM4aIsCopiedByteForByteAndRecordWrittenLast) {
    TempDir dir;
    fs::create_directory(dir / "Library");
    const fs::path source = ffmpeg(dir / "Call.m4a", tone(48000, 3) + " -c:a aac -b:a 64k");
    // The rest of the test is about the copy, so it stops here if the file does not count as
    // native.
    ASSERT_TRUE(is_native_m4a(source));
    Encoded encoded;
    // The blanks around the title and the seconds in the time are there to be dropped: the record
    // below has "Board call" and 09:30.
    const ImportItem item{source.string(), "  Board call  ", "2024-05-01T09:30:45"};
    auto imported = import_file(dir / "Library", "Clients", item, ImportSource::File, encoded.factory(), FixedClock{});
    ASSERT_TRUE(imported.has_value()) << imported.error().display();
    // The folder is named after the recording time given in the item, not after the clock's time
    // of import.
    EXPECT_EQ(imported->folder, dir / "Library" / "Clients" / "20240501-0930");
    EXPECT_TRUE(imported->project_created);
    EXPECT_EQ(test::read_file(imported->folder / "audio.m4a"), test::read_file(source));
    // Nothing went through the encoder, so the equal bytes above come from a copy.
    EXPECT_EQ(encoded.samples(), 0u);
    EXPECT_FALSE(fs::exists(imported->folder / kImportingName));
    // The last field is the time of import, read from FixedClock and kept to the second, while the
    // recording time before it goes down to the minute.
    EXPECT_EQ(read_info(imported->folder),
              (ImportInfo{ImportSource::File, "Call.m4a", "Board call", "2024-05-01T09:30", "2025-03-14T09:30:05"}));

    // The same minute again gets the next folder.
    auto again = import_file(dir / "Library", "Clients", item, ImportSource::Watch, encoded.factory(), FixedClock{});
    ASSERT_TRUE(again.has_value());
    // The folder already there keeps its name and the new one gets a number, starting at 2.
    EXPECT_EQ(again->folder.filename(), "20240501-0930-2");
    // The first import made Clients, so this one only finds it.
    EXPECT_FALSE(again->project_created);
}

TEST(ImportFile, TitleAndRecordingTimeRules) {
    TempDir dir;
    fs::create_directory(dir / "Library");
    const fs::path source = ffmpeg(dir / "memo.wav", tone(16000, 1));
    // A fixed modification time stands in for the file's own time.
    const auto mtime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    fs::last_write_time(source, mtime);
    // The file clock may count from another epoch than Unix time, so the time is read back with
    // stat, in Unix seconds, and then turned into local time.
    struct stat st {};
    ASSERT_EQ(::stat(source.c_str(), &st), 0);
    const std::string file_time = format_time(local_from_unix(st.st_mtim.tv_sec));
    struct Case {
        const char* name;
        std::optional<std::string> title;
        // A time that can be parsed is used, here with a blank between date and time. An empty or
        // unparsable one gives way to the file's modification time.
        std::string recorded_at;
        // A title of blanks counts as none, and one of 300 letters is cut to 200.
        std::optional<std::string> stored_title;
        std::string stored_time;
    } cases[] = {
        {"blank title", "   ", "2024-05-01 09:30", std::nullopt, "2024-05-01T09:30"},
        {"no title, unparsable time", std::nullopt, "yesterday", std::nullopt, file_time},
        {"long title", std::string(300, 'a'), "", std::string(200, 'a'), file_time},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoded encoded;
        auto imported = import_file(dir / "Library", "Inbox", ImportItem{source.string(), c.title, c.recorded_at},
                                    ImportSource::Watch, encoded.factory(), FixedClock{});
        ASSERT_TRUE(imported.has_value()) << imported.error().display();
        // The rows share one library and two of them have the same recording time, so the record
        // is read from the folder this import returned, not from a name worked out here.
        const auto info = read_info(imported->folder);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->title, c.stored_title);
        EXPECT_EQ(info->recorded_at, c.stored_time);
        EXPECT_EQ(info->source, ImportSource::Watch);
    }
}

TEST(ImportFile, RecordedTimeFromTheMovieHeaderWhenBelievable) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* created;
        // False where the header's time is not believed, here one in 2000 and one in the future.
        // The modification time is used then.
        bool from_header;
    } cases[] = {
        {"2024.m4a", "2024-05-01T09:30:00Z", true},
        {"2000.m4a", "2000-12-31T12:00:00Z", false},
        {"future.m4a", "2199-01-01T00:00:00Z", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = ffmpeg(dir / c.name, tone(16000, 1) + " -c:a aac -metadata creation_time=" + c.created);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // 1714555800 is 2024-05-01T09:30:00Z in Unix seconds. Converting it to local time keeps
        // the test independent of the machine's time zone.
        const LocalDateTime expected = c.from_header ? local_from_unix(1714555800) : local_from_unix(st.st_mtim.tv_sec);
        EXPECT_EQ(recorded_time(file), expected);
    }
}

// Checks before anything is created; failures after the claim leave no
// folder behind, and no project folder this import made.
TEST(ImportFile, FailuresLeaveNothingBehind) {
    TempDir dir;
    const fs::path root = dir / "Library";
    const fs::path wav = ffmpeg(dir / "talk.wav", tone(16000, 1));
    const fs::path low = ffmpeg(dir / "low.wav", tone(4000, 1));
    const fs::path opus = ffmpeg(dir / "voice.ogg", tone(48000, 1) + " -c:a libopus");
    // A length of 0 gives a file with a header and no samples, so it is not empty by size and
    // fails only once its audio is looked for.
    const fs::path header_only = ffmpeg(dir / "cut.wav", "-f lavfi -i anullsrc=r=16000:cl=mono -t 0");
    write_file(dir / "notes.txt", "");
    // A project that was there before must outlive a failed import, unlike New, which the import
    // would have made itself.
    fs::create_directories(root / "Existing");
    struct Case {
        const char* name;
        fs::path path;
        std::string project;
        test::FakeEncoder::Faults faults;
        AppError::Kind kind;
        // probe reports an empty notes.txt by its extension, while import_file reports that it is
        // empty.
        std::string message;
    } cases[] = {
        {"empty notes", dir / "notes.txt", "New", {}, AppError::Kind::ImportFailed, "The file is empty"},
        {"encoder write fails", wav, "New", {.fail_write = 1, .fail_finish = false, .throw_on_write = false}, AppError::Kind::Encoder, "write failed"},
        {"encoder finish fails", wav, "Existing", {.fail_write = std::nullopt, .fail_finish = true, .throw_on_write = false}, AppError::Kind::Encoder, "finish failed"},
        {"rate below 8 kHz", low, "New", {}, AppError::Kind::AudioInvalid, ""},
        {"opus", opus, "New", {}, AppError::Kind::ImportFailed, "Tolvarin can't decode this kind of audio"},
        {"no samples", header_only, "New", {}, AppError::Kind::ImportFailed, "The file has no audio in it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoded encoded;
        encoded.faults = c.faults;
        auto imported = import_file(root, c.project, ImportItem{c.path.string(), std::nullopt, "2024-05-01T09:30"},
                                    ImportSource::File, encoded.factory(), FixedClock{});
        ASSERT_FALSE(imported.has_value());
        EXPECT_EQ(imported.error().kind(), c.kind);
        // A row without a message, such as the one for the low rate, is checked by its kind alone.
        if (!c.message.empty()) {
            EXPECT_EQ(imported.error().message(), c.message);
        }
        EXPECT_FALSE(fs::exists(root / "New"));
        // Looks for a recording folder left inside the project, as the finish failure comes after
        // audio has been written.
        EXPECT_TRUE(fs::is_empty(root / "Existing"));
    }
}

// The limit counts output samples: a file that fills it exactly passes, a
// longer one stops as soon as it is passed. Shown on a two-second limit; the
// twelve hours of the library differ only in the number.
TEST(ImportAudio, LengthLimitCountsOutputSamples) {
    TempDir dir;
    // Lossless silence, so the sample counts are exact: 2 x 16000 = 32000 here and 48000 in the
    // longer file.
    const fs::path exact = ffmpeg(dir / "exact.flac", "-f lavfi -i anullsrc=r=16000:cl=mono -t 2 -c:a flac");
    const fs::path longer = ffmpeg(dir / "longer.flac", "-f lavfi -i anullsrc=r=16000:cl=mono -t 3 -c:a flac");
    Encoded ok;
    // The last argument is the limit in seconds. As 16000 Hz is kept as the output rate, a limit
    // of 2 allows 32000 samples, which this file fills to the last one.
    auto frames = transcode(std::move(*open_format(exact)), dir / "a.m4a", ok.factory(), 2);
    ASSERT_TRUE(frames.has_value()) << frames.error().display();
    EXPECT_EQ(*frames, 32000u);
    Encoded too_long;
    auto refused = transcode(std::move(*open_format(longer)), dir / "b.m4a", too_long.factory(), 2);
    ASSERT_FALSE(refused.has_value());
    // The text is fixed and speaks of 12 hours even under a limit of two seconds.
    EXPECT_EQ(refused.error().message(), "Longer than 12 hours");
    // Leaves 4096 samples of room past the limit. Encoding all 48000 before refusing would break
    // this bound.
    EXPECT_LE(too_long.samples(), 32000u + 4096u);
    // Ties the 12 hours named in the message to the constant, so changing one without the other
    // fails here.
    EXPECT_EQ(kMaxImportSeconds, 12u * 3600u);
}

}  // namespace
}  // namespace tolvarin::import

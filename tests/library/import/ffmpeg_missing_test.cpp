/*
 * Gives LibAvLoader a set of library names with one bad name in it, then takes the same loader
 * through three uses: asking it directly, creating the encoder and importing a file. All three
 * must fail with a text that names the bad library, and neither of the last two may leave anything
 * on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/libav/libav_api.h"
#include "library/import/import_file.h"
#include "library/import/made_audio.h"
#include "recording/encoder/libav_m4a_encoder.h"
#include "support/temp_dir.h"
#include "library/import/fixed_clock.h"

namespace tolvarin::import {
namespace {

namespace fs = std::filesystem;
using audio::libav::LibAvLoader;
using audio::libav::LibAvNames;

using test::FixedClock;

// When one of FFmpeg's libraries is missing (or is not FFmpeg), the loader
// says which and why, every time it is asked; the recorder's encoder set-up
// and an import that needs a decoder fail with that text, and the import
// leaves no folder behind.
TEST(FfmpegMissing, EncoderSetUpAndImportFailNamingTheLibrary) {
    test::TempDir dir;
    fs::create_directory(dir / "Library");
    // A sound one-second file, so a failed import can't be put down to its source.
    const fs::path source = test::ffmpeg(dir / "talk.wav", test::tone(16000, 1));
    // The rows replace one name and keep the other two real, so the error has a single cause.
    const LibAvNames real = audio::libav::build_names();
    struct Case {
        const char* name;
        LibAvNames names;
        std::string library;  // the soname the error names
        // Part of the reason given. The missing files get the dynamic loader's words, while
        // libz.so.1 does open and is refused for a function it lacks.
        std::string why;
    } cases[] = {
        {"libavutil missing", {"libtolvarin-missing-avutil.so.0", real.avcodec, real.avformat},
         "libtolvarin-missing-avutil.so.0", "cannot open shared object file"},
        {"libavcodec missing", {real.avutil, "libtolvarin-missing-avcodec.so.0", real.avformat},
         "libtolvarin-missing-avcodec.so.0", "cannot open shared object file"},
        {"libavformat missing", {real.avutil, real.avcodec, "libtolvarin-missing-avformat.so.0"},
         "libtolvarin-missing-avformat.so.0", "cannot open shared object file"},
        {"not FFmpeg", {"libz.so.1", real.avcodec, real.avformat}, "libz.so.1", "it lacks av_malloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibAvLoader loader(c.names);
        const std::string expected = "FFmpeg's " + c.library + " could not be loaded: ";
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto loaded = loader.get();
            ASSERT_FALSE(loaded.has_value());
            // A search limited to position 0 finds the text only at the very start, so this means
            // "begins with".
            EXPECT_EQ(loaded.error().text().rfind(expected, 0), 0u) << loaded.error().text();
            EXPECT_NE(loaded.error().text().find(c.why), std::string::npos) << loaded.error().text();
        }

        auto encoder = recording::encoder::LibavM4aEncoder::create(dir / "take.m4a", 48000, loader);
        ASSERT_FALSE(encoder.has_value());
        EXPECT_EQ(encoder.error().kind(), AppError::Kind::Encoder);
        EXPECT_EQ(encoder.error().text().rfind(expected, 0), 0u) << encoder.error().text();
        EXPECT_FALSE(fs::exists(dir / "take.m4a"));

        // A factory is called with a path and a rate alone, so the loader is captured by reference
        // and has to outlive the factory.
        const recording::encoder::EncoderFactory factory = [&loader](const fs::path& path, std::uint32_t rate) {
            return recording::encoder::LibavM4aEncoder::create(path, rate, loader);
        };
        // The loader is handed over here as well, for decoding; the one inside the factory serves
        // the encoder.
        auto imported = import_file(dir / "Library", "Inbox", ImportItem{source.string(), std::nullopt, ""},
                                    ImportSource::File, factory, FixedClock{}, loader);
        ASSERT_FALSE(imported.has_value());
        // The kind differs from the Encoder kind above, which shows that the import failed at
        // reading its source.
        EXPECT_EQ(imported.error().kind(), AppError::Kind::ImportFailed);
        EXPECT_EQ(imported.error().message().rfind("Tolvarin can't read this file: " + expected, 0), 0u)
            << imported.error().message();
        EXPECT_FALSE(fs::exists(dir / "Library" / "Inbox"));
    }
}

}  // namespace
}  // namespace tolvarin::import

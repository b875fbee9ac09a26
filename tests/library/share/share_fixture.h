#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "audio/mp4/box.h"
#include "audio/mp4/box_writer.h"
#include "core/pipeline_state/pipeline_state.h"
#include "recording/screenshots/screenshot_list.h"
#include "support/temp_dir.h"

namespace tolvarin::share::test {

// A library root with one recording folder, Team/20261105-1951, that each
// test fills with the files it needs.
class ShareFixture : public ::testing::Test {
protected:
    static constexpr const char* kProject = "Team";
    static constexpr const char* kFolder = "20261105-1951";

    ShareFixture() { std::filesystem::create_directories(dir()); }

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path dir() const { return root() / kProject / kFolder; }

    void write(std::string_view name, std::string_view content) const {
        tolvarin::test::write_file(dir() / name, content);
    }

    void write_state(RecordingType kind, std::optional<std::string> output = std::nullopt) const {
        PipelineState state;
        state.kind = kind;
        state.stage = PipelineStage::Done;
        state.output = std::move(output);
        state.updated_at = "2026-11-05T20:00:00";
        ASSERT_TRUE(pipeline_state::write_state(dir(), state).has_value());
    }

    // A screenshot listed in screenshots.json with its PNG bytes (any bytes
    // do: nothing here decodes them).
    void add_shot(const std::string& name, std::uint64_t offset_ms, std::string_view bytes = "PNG-BYTES") const {
        write(name, bytes);
        ASSERT_TRUE(screenshots::append(dir(), screenshots::Shot{name, offset_ms}).has_value());
    }

    // An audio file whose movie header tells its length; enough for the
    // header reader, not for a player.
    void write_audio(std::uint64_t duration_ms) const {
        using namespace audio::mp4;
        BoxWriter w;
        const auto moov = w.begin(fourcc("moov"));
        const auto mvhd = w.begin(fourcc("mvhd"));
        w.u8(0);
        w.u24(0);
        w.u32(0);
        w.u32(0);
        w.u32(1000);
        w.u32(static_cast<std::uint32_t>(duration_ms));
        w.zeros(80);
        w.end(mvhd);
        w.end(moov);
        write("audio.m4a", w.take());
    }

    tolvarin::test::TempDir root_;
};

}  // namespace tolvarin::share::test

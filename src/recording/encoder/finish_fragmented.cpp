/*
 * Turns a fragmented recording into an ordinary M4A: the file is read whole into memory, the
 * samples of its fragments are copied to a sibling file, and the sample table is written after
 * them. The sibling takes the recording's name only once it is written, synced and closed, so a
 * failure before the rename leaves the recording as it was.
 */
#include "recording/encoder/finish_fragmented.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "audio/mp4/fragmented_file.h"
#include "audio/mp4/m4a_writer.h"
#include "audio/mp4/movie.h"
#include "core/files/folder.h"
#include "core/files/folder_writes.h"
#include "recording/encoder/file_writes.h"

namespace tolvarin::recording::encoder {
namespace {

namespace fs = std::filesystem;
namespace mp4 = audio::mp4;

// As for the chunker, which has to read the result whole.
constexpr std::uint64_t kMaxFile = std::uint64_t{1} << 30;
inline constexpr const char* kNoHeader = "the recording was cut off before its header was written";

// Every sample of the file, in runs of bytes that lie back to back, written
// after the ftyp and the mdat header.
Result<void> write_final(int fd, std::string_view file, const mp4::FragmentedFile& fragmented,
                         std::optional<std::uint64_t> frames) {
    mp4::SampleTableWriter table;
    std::uint64_t payload = 0;
    // The payload is summed before anything is written because the mdat header in front of the
    // samples states its size.
    for (const auto& s : fragmented.samples) {
        table.add(s.size, s.duration, true);
        payload += s.size;
    }
    const std::string head = mp4::ftyp_box() + mp4::mdat_header(payload, true);
    TRY(write_all_at(fd, head, 0));
    std::uint64_t at = head.size();
    const auto& samples = fragmented.samples;
    // Samples of 100, 120 and 90 bytes at offsets 500, 600 and 900 take two writes: 220 bytes from
    // 500, then 90 from 900.
    for (std::size_t i = 0; i < samples.size();) {
        std::size_t j = i + 1;
        std::uint64_t run = samples[i].size;
        while (j < samples.size() && samples[j].offset == samples[i].offset + run) run += samples[j++].size;
        TRY(write_all_at(fd, file.substr(samples[i].offset, run), at));
        at += run;
        i = j;
    }

    mp4::AacTrack track = fragmented.track;
    const std::uint64_t priming = track.edit ? track.edit->media_time : 0;
    track.edit.reset();
    // Without `frames`, a table lasting 10240 with a priming of 1024 shows 9216; the min keeps the
    // subtraction from wrapping when the table is shorter than the priming.
    if (table.count() > 0) {
        // A recording cut off shows all it holds; the encoder knows exactly
        // how many samples it was given.
        const std::uint64_t shown = frames ? *frames : table.duration() - std::min(priming, table.duration());
        track.edit = mp4::Edit{shown, priming};
    }
    return write_all_at(fd, mp4::moov_box(track, table, head.size()), at);
}

}  // namespace

fs::path finishing_path(const fs::path& path) {
    fs::path out = path;
    // Appended to the whole name, so "a.m4a" becomes "a.m4a.finishing".
    out += ".finishing";
    return out;
}

Result<void> finish_fragmented(const atomic::Folder& folder, std::string_view name,
                               std::optional<std::uint64_t> frames) {
    const std::string file = TRY(atomic::read_regular_at(folder, name, kMaxFile));
    // An ordinary file returns here, so finishing twice changes nothing.
    if (mp4::parse_movie(file)) return {};
    const auto fragmented = mp4::read_fragmented(file);
    if (!fragmented) return fail(AppError(AppError::Kind::AudioInvalid, kNoHeader));

    const std::string temp = finishing_path(std::string(name)).native();
    {
        auto fd = atomic::create_fresh_at(folder, temp);
        if (!fd) return fail(file_failure("create", fd.error()));
        auto written = write_final(fd->get(), file, *fragmented, frames);
        if (written) written = sync_file(fd->get());
        if (written) {
            // A close can still report a failed write, so its error also keeps the rename from
            // happening.
            if (int err = fd->close(); err != 0) written = fail(file_failure("close", err));
        }
        if (!written) {
            (void)atomic::remove_at(folder, temp);
            return written;
        }
    }
    if (auto renamed = atomic::rename_at(folder, temp, name); !renamed) {
        (void)atomic::remove_at(folder, temp);
        return fail(file_failure("rename", renamed.error()));
    }
    // The rename has already taken place here, so an error now means that it may not survive a
    // power cut.
    return sync_dir(folder);
}

}  // namespace tolvarin::recording::encoder

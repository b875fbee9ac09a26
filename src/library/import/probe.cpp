/*
 * Judges one file for the import sheet, filling a candidate with its names, size, duration,
 * recording time and any problem. Cheap checks on the directory entry and the name come first and
 * end the probe at the first obstacle. What passes them has its headers read, and only a file the
 * chunker cannot split is examined for a usable decoder.
 */
#include "library/import/probe.h"

#include <sys/stat.h>

#include "audio/chunk/split_m4a.h"
#include "audio/mp4/mvhd.h"
#include "core/text/unicode.h"
#include "library/import/audio_names.h"
#include "library/import/default_title.h"
#include "library/import/import_time.h"
#include "library/import/media_file.h"

namespace tolvarin::import {

namespace {

// The longest audio chunk of a pipeline job: a file that splits at it is
// what the pipeline reads without a decoder.
constexpr std::uint64_t kNativeCheckChunkMs = 120'000;

// frames × 1000 / rate from the container's first audio track, when it
// states both.
std::optional<std::uint64_t> container_duration(const MediaFile& file) {
    // Works in sample frames at the track's own rate. A duration of 10,000 in a 1/1000 time base
    // at 44,100 Hz becomes 441,000 frames, then 10,000 ms; a fraction of a millisecond is cut off.
    const int track = file.audio_track();
    if (track < 0) return std::nullopt;
    const AVStream* stream = file.format()->streams[track];
    const int rate = stream->codecpar->sample_rate;
    if (rate <= 0) return std::nullopt;
    std::int64_t frames = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        frames = file.api().av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
    } else if (file.format()->duration != AV_NOPTS_VALUE) {
        // Streams without a length of their own get the container's estimate.
        frames = file.api().av_rescale_q(file.format()->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, rate});
    }
    if (frames <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(frames) * 1000 / static_cast<std::uint64_t>(rate);
}

// Why a file that is not a native M4A cannot be decoded, if it cannot.
std::optional<std::string> decode_problem(const std::filesystem::path& path) {
    auto file = open_format(path);
    if (!file) return file.error().message();
    const int track = file->audio_track();
    if (track < 0) return std::string(kNoAudioTrack);
    const AVCodecParameters* par = file->format()->streams[track]->codecpar;
    // An accepted codec can still lack a decoder in the FFmpeg that was loaded, so both are asked.
    if (!accepted_codec(par->codec_id) || !file->api().avcodec_find_decoder(par->codec_id)) return std::string(kCannotDecode);
    return std::nullopt;
}

}  // namespace

std::string file_name_text(const std::filesystem::path& path) {
    return text::lossy_utf8(path.filename().native());
}

std::string stem_text(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    const std::size_t dot = name.rfind('.');
    // A leading dot is part of the name: ".wav" stays whole, while "take.one.wav" gives
    // "take.one".
    if (dot == std::string::npos || dot == 0) return text::lossy_utf8(name);
    return text::lossy_utf8(std::string_view(name).substr(0, dot));
}

bool is_native_m4a(const std::filesystem::path& path) {
    const auto ext = audio_ext(path);
    // The name is tested first, which spares other files the attempt to split them.
    if (!ext || (*ext != "m4a" && *ext != "mp4" && *ext != "m4b")) return false;
    return splits_as_m4a(path);
}

bool splits_as_m4a(const std::filesystem::path& path) {
    return audio::chunk::split_m4a_at(path, kNativeCheckChunkMs, {}).has_value();
}

ImportCandidate probe(const std::filesystem::path& path) {
    ImportCandidate c;
    c.path = path;
    c.file = file_name_text(path);
    c.title = default_title(stem_text(path));
    // Early exits use the current time because the file's own has not been read. The candidate is
    // returned with whatever was filled in so far, so a refused file still has its name and title.
    auto problem_now = [&c](const char* problem) {
        c.problem = problem;
        c.recorded_at = format_time(local_now());
        return c;
    };
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link is refused below as not regular, in line
    // with open_source, which does not follow links either.
    if (::lstat(path.c_str(), &st) != 0) return problem_now("The file is gone");
    c.bytes = static_cast<std::uint64_t>(st.st_size);
    if (!S_ISREG(st.st_mode)) return problem_now("Not a regular file");
    if (!audio_ext(path)) return problem_now(kNotImportable);
    if (c.bytes == 0) return problem_now("The file is empty");
    if (c.bytes > kMaxImportBytes) return problem_now("Larger than 4 GB");

    // A movie header that states a length spares opening the file through FFmpeg. A missing header
    // or a zero length falls through to the container's figures.
    if (auto header = audio::mp4::read_mvhd(path); header && header->duration_ms != 0) {
        c.duration_ms = header->duration_ms;
    } else if (auto file = open_format(path)) {
        c.duration_ms = container_duration(*file);
    }
    // A native file needs no decoder, so it gets no problem here even if FFmpeg cannot be loaded.
    if (!is_native_m4a(path)) c.problem = decode_problem(path);
    c.recorded_at = format_time(recorded_time(path));
    return c;
}

}  // namespace tolvarin::import

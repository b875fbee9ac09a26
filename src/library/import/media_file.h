#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "audio/libav/libav_api.h"
#include "core/error/result.h"
#include "core/files/unique_fd.h"

namespace tolvarin::import {

// The error texts of reading and decoding an imported file.
inline constexpr const char* kNotImportable = "Not an audio file Tolvarin can import";
inline constexpr const char* kCannotRead = "Tolvarin can't read this file";
inline constexpr const char* kNoAudioTrack = "The file has no audio track";
inline constexpr const char* kCannotDecode = "Tolvarin can't decode this kind of audio";

AppError import_failed(const char* text);

// An opened audio container. The file is opened once, without following a
// symbolic link, and FFmpeg reads that descriptor; the path is never opened
// a second time, so the file read is the file checked.
class MediaFile {
public:
    ~MediaFile();
    MediaFile(MediaFile&&) noexcept;
    MediaFile& operator=(MediaFile&&) = delete;
    MediaFile(const MediaFile&) = delete;

    // Reads the container's headers from `fd` (a regular file, read from
    // its start); `ext` is the lower-case extension the probe may favour.
    // When FFmpeg cannot be loaded, kCannotRead followed by the loader's
    // reason.
    static Result<MediaFile> open(UniqueFd fd, const std::optional<std::string>& ext,
                                  audio::libav::LibAvLoader& loader = audio::libav::process_loader());

    AVFormatContext* format() const { return format_; }
    // The FFmpeg functions to read and decode the file with.
    const audio::libav::LibAv& api() const { return *api_; }
    // The first audio track with a codec, or -1.
    int audio_track() const;

private:
    struct Reader;
    explicit MediaFile(const audio::libav::LibAv& api);

    const audio::libav::LibAv* api_;
    std::unique_ptr<Reader> reader_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

// Opens the file read-only, without following a symbolic link (io_error),
// and refuses anything but a regular file ("Not a regular file").
Result<UniqueFd> open_source(const std::filesystem::path& path);

// open_source, then MediaFile::open with the path's importable extension.
Result<MediaFile> open_format(const std::filesystem::path& path,
                              audio::libav::LibAvLoader& loader = audio::libav::process_loader());

// The codecs an import decodes: AAC, MP3, FLAC, Vorbis, ALAC, ADPCM and PCM.
// Anything else (Opus, for one) is not offered to a decoder.
bool accepted_codec(int codec_id);

}  // namespace tolvarin::import

#include "library/import/media_file.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/import/audio_names.h"

namespace tolvarin::import {

namespace {

// FFmpeg reads through a buffer of this size.
constexpr int kReadBuffer = 64 * 1024;

// The containers an import reads, as FFmpeg names its readers: MP4/M4A,
// MP3, WAV, AIFF, CAF, Ogg and FLAC. Playlists, concat lists and session
// descriptions are readers too, and they open other files and addresses, so
// anything not listed here is refused whatever its name says.
constexpr const char* kContainers = "mov,mp3,wav,aiff,caf,ogg,flac";

// An imported file is read from its own descriptor only: a container that
// asks for another file or an address (an HLS segment, an MP4 data
// reference) gets a refusal.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

}  // namespace

AppError import_failed(const char* text) {
    return AppError(AppError::Kind::ImportFailed, text);
}

// The descriptor and the read position of FFmpeg's reads. pread keeps the
// position here, so nothing else that shares the descriptor moves it.
struct MediaFile::Reader {
    UniqueFd fd;
    std::int64_t position = 0;
    std::int64_t size = 0;

    static int read(void* opaque, std::uint8_t* buf, int n) {
        auto* self = static_cast<Reader*>(opaque);
        for (;;) {
            const ssize_t got = ::pread(self->fd.get(), buf, static_cast<std::size_t>(n), self->position);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return AVERROR(errno);
            if (got == 0) return AVERROR_EOF;
            self->position += got;
            return static_cast<int>(got);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<Reader*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return self->size;
            case SEEK_SET: self->position = offset; break;
            case SEEK_CUR: self->position += offset; break;
            case SEEK_END: self->position = self->size + offset; break;
            default: return AVERROR(EINVAL);
        }
        return self->position;
    }
};

MediaFile::MediaFile(const audio::libav::LibAv& api) : api_(&api) {}

MediaFile::~MediaFile() {
    // avformat_close_input would also close a pb it did not open; ours is
    // freed by hand after it.
    if (format_) api_->avformat_close_input(&format_);
    if (io_) {
        api_->av_freep(&io_->buffer);
        api_->avio_context_free(&io_);
    }
}

MediaFile::MediaFile(MediaFile&& other) noexcept
    : api_(other.api_),
      reader_(std::move(other.reader_)),
      io_(std::exchange(other.io_, nullptr)),
      format_(std::exchange(other.format_, nullptr)) {}

Result<MediaFile> MediaFile::open(UniqueFd fd, const std::optional<std::string>& ext,
                                  audio::libav::LibAvLoader& loader) {
    auto loaded = loader.get();
    if (!loaded) {
        return std::unexpected(AppError(AppError::Kind::ImportFailed,
                                        std::string(kCannotRead) + ": " + loaded.error().text()));
    }
    const audio::libav::LibAv& api = **loaded;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(AppError::from_errno(errno));
    MediaFile file(api);
    file.reader_ = std::make_unique<Reader>(Reader{std::move(fd), 0, static_cast<std::int64_t>(st.st_size)});
    auto* buffer = static_cast<unsigned char*>(api.av_malloc(kReadBuffer));
    if (!buffer) return std::unexpected(import_failed(kCannotRead));
    file.io_ = api.avio_alloc_context(buffer, kReadBuffer, 0, file.reader_.get(), &Reader::read, nullptr, &Reader::seek);
    if (!file.io_) {
        api.av_free(buffer);
        return std::unexpected(import_failed(kCannotRead));
    }
    file.format_ = api.avformat_alloc_context();
    if (!file.format_) return std::unexpected(import_failed(kCannotRead));
    file.format_->pb = file.io_;
    file.format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    file.format_->io_open = &refuse_nested_open;
    file.format_->format_whitelist = api.av_strdup(kContainers);
    file.format_->protocol_whitelist = api.av_strdup("");
    if (!file.format_->format_whitelist || !file.format_->protocol_whitelist) {
        return std::unexpected(import_failed(kCannotRead));
    }
    // The name only lets the container probe weigh the extension.
    const std::string hint = "import." + ext.value_or("bin");
    // The probe runs first so that a file of a known kind that import does
    // not take says so; the probed bytes stay in the buffer for the reader.
    const AVInputFormat* kind = nullptr;
    if (api.av_probe_input_buffer2(file.io_, &kind, hint.c_str(), nullptr, 0, 0) < 0 || !kind) {
        return std::unexpected(import_failed(kCannotRead));
    }
    if (api.av_match_list(kind->name, kContainers, ',') <= 0) return std::unexpected(import_failed(kNotImportable));
    if (api.avformat_open_input(&file.format_, hint.c_str(), kind, nullptr) < 0) {
        // avformat_open_input frees the context on failure.
        file.format_ = nullptr;
        return std::unexpected(import_failed(kCannotRead));
    }
    // Streams without a header (MP3, ADTS) state their rate and length only
    // once a few packets were looked at; a failure leaves what the headers
    // said.
    (void)api.avformat_find_stream_info(file.format_, nullptr);
    return file;
}

int MediaFile::audio_track() const {
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVCodecParameters* par = format_->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) return static_cast<int>(i);
    }
    return -1;
}

Result<UniqueFd> open_source(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::unexpected(AppError::from_errno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(AppError::from_errno(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(import_failed("Not a regular file"));
    return fd;
}

Result<MediaFile> open_format(const std::filesystem::path& path, audio::libav::LibAvLoader& loader) {
    UniqueFd fd = TRY(open_source(path));
    return MediaFile::open(std::move(fd), audio_ext(path), loader);
}

bool accepted_codec(int codec_id) {
    const auto id = static_cast<AVCodecID>(codec_id);
    // PCM and ADPCM each fill one numbered block of FFmpeg's codec ids.
    if (id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_AMR_NB) return true;
    switch (id) {
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_FLAC:
        case AV_CODEC_ID_VORBIS:
        case AV_CODEC_ID_ALAC: return true;
        default: return false;
    }
}

}  // namespace tolvarin::import

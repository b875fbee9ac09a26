/*
 * Builds the archive with libzip and streams it into the caller's PackageFile. Entries are only
 * registered at first, each with a source for its bytes; closing the archive makes libzip read
 * those sources and write the result through sink_callback. The Sink in write_zip carries the file
 * and the last error between callbacks, so it has to outlive the archive. A step that fails ends
 * write_zip early, and the archive is then discarded instead of closed.
 */
#include "library/share/zip_package.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "core/files/atomic.h"

namespace tolvarin::share {
namespace {

constexpr zip_uint32_t kLevel = 6;
constexpr zip_uint32_t kEntryMode = S_IFREG | 0644;
constexpr std::string_view kAudioEntry = "audio.m4a";

// Discarding drops the archive without writing it, so an early return never starts the write that
// zip_close would do.
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// libzip writes the archive through this source straight into our own
// temporary file, so the archive never lies in a file libzip named.
struct Sink {
    PackageFile& file;
    zip_error_t error{};
    std::uint64_t size = 0;  // bytes written so far
};

// Keeps the codes for the ZIP_SOURCE_ERROR command, with which libzip asks for the reason after a
// callback has answered -1.
zip_int64_t fail_with(Sink& sink, int zip_code, int system_code) {
    zip_error_set(&sink.error, zip_code, system_code);
    return -1;
}

// Only the write side does real work. The read side describes an archive of size 0, because the
// package is always built anew.
zip_int64_t sink_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    Sink& sink = *static_cast<Sink*>(user);
    switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT: {
            // An empty new archive.
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = 0;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&sink.error, data, len);
        // The file belongs to the caller, so there is nothing to open, close or free here; a
        // rollback leaves the bytes already written in place.
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
            return 0;
        case ZIP_SOURCE_READ:
            return 0;
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_TELL:
            return 0;
        case ZIP_SOURCE_WRITE: {
            if (!sink.file.write(std::string_view(static_cast<const char*>(data), len))) {
                return fail_with(sink, ZIP_ER_WRITE, errno);
            }
            return static_cast<zip_int64_t>(len);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            // The macro checks the size of the argument block and sets the error itself, so a
            // plain -1 is enough.
            const auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &sink.error);
            if (!args) return -1;
            if (!sink.file.seek(args->offset, args->whence)) return fail_with(sink, ZIP_ER_SEEK, errno);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: {
            // A seek by 0 from the current place moves nothing and answers the position.
            const auto at = sink.file.seek(0, SEEK_CUR);
            if (!at) return fail_with(sink, ZIP_ER_TELL, errno);
            return static_cast<zip_int64_t>(*at);
        }
        // A flush that fails here makes zip_close fail, so write_zip cannot report success for it.
        case ZIP_SOURCE_COMMIT_WRITE:
            if (!sink.file.flush()) return fail_with(sink, ZIP_ER_WRITE, errno);
            return 0;
        default:
            return fail_with(sink, ZIP_ER_OPNOTSUPP, 0);
    }
}

// The message is copied into the AppError at once, since its text belongs to the error object.
AppError zip_error(zip_error_t* error) {
    return AppError::io(std::string(kZipFailed) + zip_error_strerror(error));
}

class Archive {
public:
    Archive(zip_t* zip, std::time_t mtime) : zip_(zip), mtime_(mtime) {}

    // Takes the source; libzip frees it with the archive.
    Result<void> add(std::string_view entry, zip_source_t* source) {
        // Frees the source on every return before libzip has accepted it.
        std::unique_ptr<zip_source_t, SourceFree> owned(source);
        // add_text and add_file pass a null source on to here; the reason then lies in the
        // archive's error.
        if (!source) return fail(zip_error(zip_get_error(zip_.get())));
        const std::string name(entry);
        // Without the overwrite flag, a name already in the archive makes this fail.
        const zip_int64_t index = zip_file_add(zip_.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) return fail(zip_error(zip_get_error(zip_.get())));
        // From here the archive owns the source, so a failure below must not free it a second
        // time.
        owned.release();
        const auto i = static_cast<zip_uint64_t>(index);
        // The Unix mode belongs in the upper 16 bits of the attributes: 0100644 is 0x81A4 and
        // becomes 0x81A40000.
        if (zip_set_file_compression(zip_.get(), i, ZIP_CM_DEFLATE, kLevel) != 0 ||
            zip_file_set_external_attributes(zip_.get(), i, 0, ZIP_OPSYS_UNIX, kEntryMode << 16) != 0 ||
            zip_file_set_mtime(zip_.get(), i, mtime_, 0) != 0) {
            return fail(zip_error(zip_get_error(zip_.get())));
        }
        return {};
    }

    // The bytes are copied: the archive is written only when it closes.
    Result<void> add_text(std::string_view entry, std::string_view text) {
        // malloc(0) may answer null, which would pass for lack of memory, so an empty text asks
        // for one byte.
        void* copy = std::malloc(text.size() ? text.size() : 1);
        if (!copy) return fail(AppError::io(std::string(kZipFailed) + "out of memory"));
        std::memcpy(copy, text.data(), text.size());
        // The final 1 lets libzip free the copy together with the source; when no source is made,
        // the copy is still ours to free.
        zip_source_t* source = zip_source_buffer(zip_.get(), copy, text.size(), 1);
        if (!source) std::free(copy);
        return add(entry, source);
    }

    // Opened now; read when the archive closes.
    Result<void> add_file(std::string_view entry, atomic::OpenFile opened) {
        // fdopen takes the descriptor over only when it succeeds; until the release below,
        // `opened` still owns it. Each added file holds a descriptor until the archive closes.
        FILE* stream = ::fdopen(opened.fd.get(), "rb");
        if (!stream) return fail(AppError::from_errno(errno));
        opened.fd.release();
        // Start 0 and length -1 take the whole file; the source closes the stream once it exists.
        zip_source_t* source = zip_source_filep(zip_.get(), stream, 0, -1);
        if (!source) std::fclose(stream);
        return add(entry, source);
    }

    // After a failed zip_close the archive still exists and zip_ discards it; after a successful
    // one it is gone, so zip_ must let go.
    Result<void> close() {
        if (zip_close(zip_.get()) != 0) return fail(zip_error(zip_get_error(zip_.get())));
        (void)zip_.release();
        return {};
    }

private:
    std::unique_ptr<zip_t, ZipDiscard> zip_;
    std::time_t mtime_;
};

}  // namespace

Result<void> write_zip(const Contents& contents, std::string_view name, std::time_t mtime, PackageFile& file) {
    Sink sink{file};
    zip_error_init(&sink.error);
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceFree> source(zip_source_function_create(sink_callback, &sink, &error));
    if (!source) return fail(zip_error(&error));
    zip_t* zip = zip_open_from_source(source.get(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        // The message is taken before zip_error_fini releases the error.
        AppError e = zip_error(&error);
        zip_error_fini(&error);
        return fail(std::move(e));
    }
    (void)source.release();
    Archive archive(zip, mtime);
    // With the name "Talk" the audio is stored as "Talk/audio.m4a".
    const std::string prefix = std::string(name) + "/";
    for (const auto& [file_name, markdown] : contents.documents) TRY(archive.add_text(prefix + file_name, markdown));
    // A package of audio alone gets no page.
    if (!contents.documents.empty() || !contents.screenshots.empty()) {
        TRY(archive.add_text(prefix + contents.page_name(), contents.zip_page()));
    }
    for (const ScreenshotEntry& shot : contents.screenshots) {
        TRY(archive.add_file(prefix + shot.file, TRY(contents.open_part(shot.path))));
    }
    if (contents.audio) TRY(archive.add_file(prefix + std::string(kAudioEntry), TRY(contents.open_part(*contents.audio))));
    TRY(archive.close());
    zip_error_fini(&sink.error);
    return {};
}

}  // namespace tolvarin::share

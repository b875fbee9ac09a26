#include "audio/libav/libav_api.h"

#include <dlfcn.h>

#include "audio/libav/libav_log.h"

namespace tolvarin::audio::libav {

namespace {

AppError load_failure(const std::string& library, const char* why) {
    return AppError::io("FFmpeg's " + library + " could not be loaded: " + (why ? why : "unknown reason"));
}

// Opens one library for good: nothing ever unloads it.
Result<void*> open_library(const std::string& soname) {
    // RTLD_LOCAL: FFmpeg's symbols are reached through the table only.
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail(load_failure(soname, ::dlerror()));
    return handle;
}

template <class F>
Result<void> resolve(void* library, const std::string& soname, const char* name, F& slot) {
    void* symbol = ::dlsym(library, name);
    if (!symbol) return fail(load_failure(soname, ("it lacks " + std::string(name)).c_str()));
    slot = reinterpret_cast<F>(symbol);
    return {};
}

Result<LibAv> load(const LibAvNames& names) {
    LibAv api;
    // libavcodec and libavformat need libavutil, and libavformat needs
    // libavcodec: loading in that order names the first one missing.
#define TOLVARIN_LIBAV_RESOLVE(name) TRY(resolve(library, soname, #name, api.name));
    {
        const std::string& soname = names.avutil;
        void* library = TRY(open_library(soname));
        TOLVARIN_LIBAVUTIL_FUNCTIONS(TOLVARIN_LIBAV_RESOLVE)
        // Before the other libraries can say anything.
        install_log(api);
    }
    {
        const std::string& soname = names.avcodec;
        void* library = TRY(open_library(soname));
        TOLVARIN_LIBAVCODEC_FUNCTIONS(TOLVARIN_LIBAV_RESOLVE)
    }
    {
        const std::string& soname = names.avformat;
        void* library = TRY(open_library(soname));
        TOLVARIN_LIBAVFORMAT_FUNCTIONS(TOLVARIN_LIBAV_RESOLVE)
    }
#undef TOLVARIN_LIBAV_RESOLVE
    return api;
}

}  // namespace

LibAvNames build_names() {
    return LibAvNames{TOLVARIN_LIBAVUTIL_SONAME, TOLVARIN_LIBAVCODEC_SONAME, TOLVARIN_LIBAVFORMAT_SONAME};
}

Result<const LibAv*> LibAvLoader::get() {
    std::call_once(once_, [this] { loaded_.emplace(load(names_)); });
    if (!loaded_->has_value()) return fail(loaded_->error());
    return &**loaded_;
}

LibAvLoader& process_loader() {
    // One loader for the whole process, outside the composition root: what
    // it guards, the dynamic linker's table of loaded libraries, is
    // process-wide anyway, and a library loaded twice is the same library.
    // Loading once also keeps dlopen's cost off every later encoder and
    // import.
    static LibAvLoader loader(build_names());
    return loader;
}

Result<const LibAv*> libav() { return process_loader().get(); }

}  // namespace tolvarin::audio::libav

#include "FFmpegLibrary.h"

#include <dlfcn.h>
#include <libavutil/macros.h>

namespace TessimarCore {

const FFmpegLibrary::LibraryNames FFmpegLibrary::systemLibraries = {
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
};

std::optional<FFmpegLibrary> FFmpegLibrary::open(const LibraryNames& libraries, QString& failure) {
    std::array<void*, 4> handles{};
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        // Never closed: the functions are kept for the rest of the process.
        handles[i] = dlopen(libraries[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            failure = QStringLiteral("%1 cannot be loaded").arg(QLatin1String(libraries[i]));
            return std::nullopt;
        }
    }
    // A handle finds the functions of its library and of the libraries it depends on.
    const auto find = [&](const char* name) -> void* {
        for (void* handle : handles) {
            if (void* function = dlsym(handle, name))
                return function;
        }
        return nullptr;
    };
    FFmpegLibrary library;
#define ORVO_FFMPEG_RESOLVE(name)                                                                            \
    library.name = reinterpret_cast<decltype(&::name)>(find(#name));                                         \
    if (!library.name) {                                                                                     \
        failure = QStringLiteral("FFmpeg has no function %1").arg(QLatin1String(#name));                     \
        return std::nullopt;                                                                                 \
    }
    ORVO_FFMPEG_FUNCTIONS(ORVO_FFMPEG_RESOLVE)
#undef ORVO_FFMPEG_RESOLVE
    library.av_log_set_level(AV_LOG_QUIET);
    return library;
}

const FFmpegLibrary& FFmpegLibrary::require(Mp4AudioError::Code failure) {
    struct Loaded {
        QString failure;
        std::optional<FFmpegLibrary> library = open(systemLibraries, failure);
    };
    static const Loaded loaded;
    if (!loaded.library)
        throw Mp4AudioError(failure, loaded.failure);
    return *loaded.library;
}

QString FFmpegLibrary::describe(int ffmpegError) const {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(ffmpegError, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace TessimarCore

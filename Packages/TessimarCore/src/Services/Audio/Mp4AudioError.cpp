#include "Mp4AudioError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace TessimarCore {

QString Mp4AudioError::describe(int ffmpegError) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(ffmpegError, text, sizeof text);
    return QString::fromUtf8(text);
}

void Mp4AudioError::silenceLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

QString Mp4AudioError::technicalDescription() const {
    static const char* const names[] = {"unreadable", "decodingFailed", "tooLong", "encodingFailed"};
    return QLatin1String(names[int(m_code)]) + QStringLiteral(": ") + m_message;
}

} // namespace TessimarCore

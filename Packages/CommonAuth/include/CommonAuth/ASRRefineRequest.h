#pragma once

#include <CommonAuth/ASRRefineParameters.h>

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace CommonAuth {

// One end-to-end request: the address of an uploaded recording, and what to do with it.
struct ASRRefineRequest {
    // The server's cap on the recognition context, in Unicode scalar values.
    static constexpr qsizetype maxContextCharacters = 8000;

    std::optional<QUuid> clientSessionID;
    QUrl audioURL;
    qint64 durationMs = 0;
    // "wav", "m4a" or "ogg".
    QString format;
    std::optional<QString> contentHash;
    std::optional<QString> asrContext;
    // Absent: recognition only.
    std::optional<ASRRefineParameters> refine;
    std::optional<QString> idempotencyKey;
    // Seconds: the overall deadline of the call, all attempts included.
    double timeout = 0;

    static bool isContextWithinLimit(const std::optional<QString>& context);
    // 120 s plus one second per second of audio, within 120 to 300 s.
    static double timeoutForDurationMs(qint64 durationMs);
};

} // namespace CommonAuth

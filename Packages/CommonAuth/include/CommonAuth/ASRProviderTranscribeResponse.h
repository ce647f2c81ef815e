#pragma once

#include <CommonAuth/ASRUtterance.h>
#include <CommonAuth/JsonReader.h>

#include <QList>
#include <QString>

#include <optional>

namespace CommonAuth {

// The reply of a provider-specific transcription.
struct ASRProviderTranscribeResponse {
    QString text;
    std::optional<QString> language;
    std::optional<qint64> durationSeconds;
    std::optional<QList<ASRUtterance>> utterances;
    QString provider;
    std::optional<QString> emotion;

    static ASRProviderTranscribeResponse fromJson(const JsonReader& reader);
};

} // namespace CommonAuth

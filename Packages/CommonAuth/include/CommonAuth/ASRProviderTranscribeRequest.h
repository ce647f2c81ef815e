#pragma once

#include <CommonAuth/ASRAudioFormat.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace CommonAuth {

// A request that names its provider and may carry the audio inline (Base64). Part of the interface;
// this build never sends it.
struct ASRProviderTranscribeRequest {
    std::optional<QString> audioURL;
    std::optional<QString> audioData;
    std::optional<QString> audioFormat;
    std::optional<QString> language;
    bool includeUtterances = false;
    std::optional<QStringList> dictionary;

    static ASRProviderTranscribeRequest forURL(const QString& audioURL,
                                               const std::optional<QString>& language, bool includeUtterances,
                                               const std::optional<QStringList>& dictionary);
    static ASRProviderTranscribeRequest forData(const QString& audioData, ASRAudioFormat audioFormat,
                                                const std::optional<QString>& language,
                                                bool includeUtterances,
                                                const std::optional<QStringList>& dictionary);

    QJsonObject toJson() const;
};

} // namespace CommonAuth

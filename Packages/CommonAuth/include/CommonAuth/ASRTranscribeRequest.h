#pragma once

#include <CommonAuth/ASRProvider.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace CommonAuth {

// The body of "asr/transcribe". The provider a caller names never travels: the service chooses.
struct ASRTranscribeRequest {
    QString audioURL;
    std::optional<QString> language;
    bool enableITN = false;
    bool refine = false;
    std::optional<QString> provider;
    std::optional<QStringList> dictionary;

    // Leaves `provider` absent whatever it is given.
    static ASRTranscribeRequest make(const QString& audioURL, const std::optional<QString>& language,
                                     bool enableITN, bool refine, std::optional<ASRProvider> provider,
                                     const std::optional<QStringList>& dictionary);

    QJsonObject toJson() const;
};

} // namespace CommonAuth

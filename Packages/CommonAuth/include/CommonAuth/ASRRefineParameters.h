#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace CommonAuth {

// The refinement intent sent with a speech-and-refine request.
struct ASRRefineParameters {
    QString kind;
    std::optional<QString> mode;
    std::optional<QString> translationLanguage;
    std::optional<QMap<QString, QString>> languageVariantPreferences;
    std::optional<QString> modelHint;
    std::optional<QString> clientVersion;
    std::optional<QString> selectedText;
    std::optional<QString> responseDetail;

    QJsonObject toJson() const;
};

} // namespace CommonAuth

#pragma once

#include <TessimarCore/Models/AlertButton.h>
#include <TessimarCore/Models/AlertType.h>

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace TessimarCore {

// One alert occurrence. Each content made gets a fresh id, so two contents are equal only when one is a
// copy of the other. The overlay replaces "%key%" in the resolved texts by the metadata's values.
struct AlertContent {
    AlertContent(AlertType type, QString titleKey, std::optional<QString> descriptionKey,
                 QList<AlertButton> buttons, QMap<QString, QString> metadata);

    QUuid id;
    AlertType type;
    QString titleKey;
    std::optional<QString> descriptionKey;
    QList<AlertButton> buttons;
    QMap<QString, QString> metadata;

    friend bool operator==(const AlertContent&, const AlertContent&) = default;
};

} // namespace TessimarCore

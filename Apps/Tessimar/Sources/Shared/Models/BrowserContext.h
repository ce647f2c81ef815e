#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The front tab of a browser a dictation goes to.
struct BrowserContext {
    QString domain;
    std::optional<QString> pageUrl;
    std::optional<QString> pageTitle;

    QJsonObject toJson() const;
    // Throws CommonKit::DecodingError: "domain" is required.
    static BrowserContext fromJson(const QJsonObject& object);

    friend bool operator==(const BrowserContext&, const BrowserContext&) = default;
};

} // namespace OrvoKeyboard

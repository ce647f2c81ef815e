#pragma once

#include <TessimarCore/Models/StreamingRefineResult.h>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace TessimarCore {

// One message of the streaming speech service: a JSON object with a string "type". The service's fields
// are read leniently: a missing value or one of another type reads as absent or as the fallback.
class StreamingServerMessage {
public:
    // Nothing unless `json` is a non-empty JSON object whose "type" is a string.
    static std::optional<StreamingServerMessage> parse(const QByteArray& json);
    // Whether `list` is an array of strings only, one of them `element`.
    static bool listContains(const QJsonValue& list, const QString& element);

    const QString& type() const { return m_type; }
    const QJsonObject& json() const { return m_json; }

    QString string(const QString& key, const QString& fallback = {}) const;
    std::optional<QString> optionalString(const QString& key) const;
    // True only for a JSON true.
    bool flag(const QString& key) const;
    // The whole number under `key`; nothing for a fraction or a value no 64-bit integer holds.
    std::optional<qint64> integer(const QString& key) const;
    // The fields of "refine.completed".
    StreamingRefineResult refineResult() const;

private:
    StreamingServerMessage(QString type, QJsonObject json);

    QString m_type;
    QJsonObject m_json;
};

} // namespace TessimarCore

#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonLLM/ContentType.h>

#include <QJsonObject>
#include <QString>

namespace CommonLLM {

// A text part of a message. Every content part has a fixed kind (`type`) and a flat JSON form tagged by
// "type", which reading ignores: a part read on its own keeps its own kind.
struct TextContent {
    QString text;

    ContentType type() const { return ContentType::text; }

    QJsonObject toJson() const;
    static TextContent fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const TextContent&, const TextContent&) = default;
};

} // namespace CommonLLM

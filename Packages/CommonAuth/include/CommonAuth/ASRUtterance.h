#pragma once

#include <CommonAuth/JsonReader.h>

#include <QString>

#include <optional>

namespace CommonAuth {

// One timed utterance of a provider-specific reply.
struct ASRUtterance {
    QString text;
    qint64 startMs = 0;
    qint64 endMs = 0;
    std::optional<double> confidence;

    static ASRUtterance fromJson(const JsonReader& reader);
};

} // namespace CommonAuth

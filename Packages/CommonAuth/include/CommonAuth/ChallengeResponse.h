#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

namespace CommonAuth {

// The reply to "anon/auth/challenge": what the proof of work extends and how hard it must be.
struct ChallengeResponse {
    QString challenge;
    qint64 difficulty = 0;
    // Unix time, as the service states it.
    qint64 expiresAt = 0;

    QJsonObject toJson() const;
    static ChallengeResponse fromJson(const JsonReader& reader);

    friend bool operator==(const ChallengeResponse&, const ChallengeResponse&) = default;
};

} // namespace CommonAuth

#include <CommonAuth/ChallengeResponse.h>

namespace CommonAuth {

QJsonObject ChallengeResponse::toJson() const {
    return {{QStringLiteral("challenge"), challenge},
            {QStringLiteral("difficulty"), difficulty},
            {QStringLiteral("expires_at"), expiresAt}};
}

ChallengeResponse ChallengeResponse::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("challenge")),
            reader.requiredInt(QStringLiteral("difficulty")),
            reader.requiredInt(QStringLiteral("expires_at"))};
}

} // namespace CommonAuth

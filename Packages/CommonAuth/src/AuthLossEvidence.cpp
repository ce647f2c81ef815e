#include <CommonAuth/AuthLossEvidence.h>
#include <CommonKit/UuidText.h>

namespace CommonAuth {

QString authLossReasonRawValue(AuthLossReason reason) {
    switch (reason) {
    case AuthLossReason::refreshTokenExpired:
        return QStringLiteral("refresh_token_expired");
    case AuthLossReason::refreshRejected401:
        return QStringLiteral("refresh_rejected_401");
    }
    return {};
}

std::optional<AuthLossReason> authLossReasonFromRawValue(const QString& rawValue) {
    for (const auto reason : {AuthLossReason::refreshTokenExpired, AuthLossReason::refreshRejected401}) {
        if (authLossReasonRawValue(reason) == rawValue)
            return reason;
    }
    return std::nullopt;
}

QJsonObject AuthLossEvidence::toJson() const {
    return {{QStringLiteral("reason"), authLossReasonRawValue(reason)},
            {QStringLiteral("credentialGeneration"), CommonKit::uuidText(credentialGeneration)}};
}

AuthLossEvidence AuthLossEvidence::fromJson(const JsonReader& reader) {
    const auto reason = authLossReasonFromRawValue(reader.requiredString(QStringLiteral("reason")));
    if (!reason)
        reader.fail(QStringLiteral("reason"), QStringLiteral("unknown loss reason"));
    const QString generationText = reader.requiredString(QStringLiteral("credentialGeneration"));
    const QUuid generation = QUuid::fromString(generationText);
    if (generationText.size() != 36 || generation.isNull())
        reader.fail(QStringLiteral("credentialGeneration"), QStringLiteral("expected a UUID"));
    return {*reason, generation};
}

} // namespace CommonAuth

#pragma once

#include <CommonAuth/AuthLossReason.h>
#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QUuid>

namespace CommonAuth {

// Which platform credential was lost for good, and why; handed to the programs' loss handlers.
struct AuthLossEvidence {
    AuthLossReason reason = AuthLossReason::refreshTokenExpired;
    QUuid credentialGeneration;

    // {"reason": raw value, "credentialGeneration": upper-case UUID text}.
    QJsonObject toJson() const;
    static AuthLossEvidence fromJson(const JsonReader& reader);

    friend bool operator==(const AuthLossEvidence&, const AuthLossEvidence&) = default;
};

} // namespace CommonAuth

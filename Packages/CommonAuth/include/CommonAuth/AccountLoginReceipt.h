#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace CommonAuth {

// What a completed e-mail sign-in produced.
struct AccountLoginReceipt {
    QString userId;
    QUuid credentialGeneration;
    bool isNewUser = false;
    // Whether the "account_info" record could be written.
    bool accountInfoPersisted = false;

    // The account state a window holds still belongs to this sign-in.
    bool matches(const std::optional<QString>& otherUserId,
                 const std::optional<QUuid>& otherGeneration) const {
        return otherUserId && *otherUserId == userId && otherGeneration &&
               *otherGeneration == credentialGeneration;
    }

    friend bool operator==(const AccountLoginReceipt&, const AccountLoginReceipt&) = default;
};

} // namespace CommonAuth

#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace CommonAuth {
class TokenStorage;
}

namespace TestSupport {

// Signs `userId` in as the main program does: an email account's credential of a new generation (valid
// for a day, its refresh token for thirty) and the account record, in the keyring `storage` writes to.
// Returns the credential's generation.
QUuid saveSignedInAccount(CommonAuth::TokenStorage& storage, const QString& userId);

// Which user the process's crash reports carry: each probe captures one error through the process's
// reporter and reads the one report it adds, which stays pending as long as the report service refuses
// it. A count of new reports other than one, or an unreadable report, comes back as a text in angle
// brackets that no user identifier matches.
class CrashReportProbe {
public:
    std::optional<QString> reportedUser();

private:
    int m_probes = 0;
};

} // namespace TestSupport

#pragma once

#include <CommonAuth/AuthLossEvidence.h>
#include <CommonSettings/KeychainManager.h>

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// What both programs install on the shared service clients: the account's token, the addresses the
// routing and presigning switches choose (read at every call, so a changed feature flag counts from the
// next request), the authentication client over the keyring both share, and what the periodic token
// refresh and a permanently lost sign-in do to the account and the crash-report identity. Each program
// installs them in its own order. Main thread only.
namespace OrvoKeyboard::ServiceClientWiring {

// The account's access token, refreshed when expired.
QCoro::Task<QString> accountToken();
// The edge address while international routing is on; nothing otherwise (each client keeps its own).
std::optional<QUrl> edgeBaseURL();
// The accelerated edge address while international routing is on, the accelerated address otherwise.
std::optional<QUrl> acceleratedBaseURL();
// Nothing while worker presigning is off; the accelerated address otherwise.
std::optional<QUrl> uploadBaseURL();

// The dictation's clients (LLM proxy, refinement, speech, uploads): the account's token and the accelerated
// and upload addresses, with the upload client's presigned addresses forgotten after each change.
void configureDictationClients();

// The keyring items both programs share: the base identifier's service in the keychain access group.
CommonSettings::KeychainManager sharedKeychain();
// "platform-credential.lock" beside the store.
QString credentialLockPath();
// The shared authentication client in production, over the shared keyring and credential lock, for
// signed-in accounts only; `processRole` names the program in the authentication journal.
void configureAuthentication(const QString& processRole);

// A permanently lost sign-in: the account forgets it unless a newer credential was stored meanwhile, and
// then so does the crash-report identity.
QCoro::Task<> handlePermanentAuthLoss(CommonAuth::AuthLossEvidence evidence);

struct StoredSessionOutcome {
    // The account state followed the stored credential.
    bool changed = false;
    // It was signed in and no longer is; the crash-report identity is forgotten then.
    bool loggedOut = false;
};
// The account follows the credential the other program stored (read off the main thread), when its
// generation is still the one seen before the read.
QCoro::Task<StoredSessionOutcome> reconcileStoredSession();

} // namespace OrvoKeyboard::ServiceClientWiring

#pragma once

#include <CommonSettings/KeychainError.h>

#include <QByteArray>
#include <QString>

#include <functional>

namespace CommonSettings {

// The Secret Service, through libsecret, as the keychain wrapper needs it. Items are generic passwords
// addressed by a service name and an account name (schema "org.qt.keychain", attributes "server", "user" and
// "type"), the layout earlier versions wrote, so stored items stay readable. Every call blocks the calling
// thread until the service answered, at most a minute; failures throw KeychainError. Callers on the main
// thread run them on a worker.
namespace SecretServiceStore {

void write(const QString& service, const QString& account, const QByteArray& data);
// Throws itemNotFound only when the item is really absent: a locked collection (which reads as empty)
// throws unexpectedStatus(interactionNotAllowed) instead.
QByteArray read(const QString& service, const QString& account);
// Absence is no error; a locked collection throws unexpectedStatus(interactionNotAllowed).
void remove(const QString& service, const QString& account);
// remove() without waiting for it: it runs after every call made before it and before every call made
// after it, so later calls see the item gone. `failed` gets remove()'s error on the service's thread; an
// item the service does not hold, even in a locked collection, is no error.
void removeInBackground(const QString& service, const QString& account,
                        std::function<void(const KeychainError&)> failed);
// False for an absent item and for a locked or unreachable service.
bool contains(const QString& service, const QString& account);
// Removes every item of the service.
void removeAll(const QString& service);
// Whether the default collection, where items are written, is locked. Throws when the service is gone.
bool isDefaultCollectionLocked();

} // namespace SecretServiceStore
} // namespace CommonSettings

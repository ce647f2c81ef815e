#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// Encryption of selected text fields of the store, under one 256-bit key that both programs share through
// the keyring. The stored form is "enc1:" followed by the standard Base64 of nonce (12 bytes), AES-256-GCM
// ciphertext and tag (16 bytes); a value without the prefix is plain text from before encryption.
//
// The key is made once per installation and never replaced: only an item the keyring reports as really
// absent (its collection unlocked) leads to a new key, made under a cross-process lock and stored only
// while no key exists; any other keyring failure fails the operation. Decrypting never makes a key.
namespace FieldEncryptor {

inline const QString prefix = QStringLiteral("enc1:");
inline const QString keyAccount = QStringLiteral("fieldEncryptionKey");
inline const QString migratedToSharedKey = QStringLiteral("keychain.migratedToShared");

// Absent, empty and already encrypted values come back unchanged. Throws when no key can be had
// (CommonSettings::KeychainError, CommonKit::FileLockError) or the cipher fails (FieldEncryptionError).
std::optional<QString> encrypt(const std::optional<QString>& value);

// Absent, empty and plain values come back unchanged; a prefixed value that cannot be decrypted (no key,
// damaged Base64, short or altered box, another key) gives nothing and one logged error. Never throws.
std::optional<QString> decrypt(const std::optional<QString>& value);

// The same two with the key given (32 bytes) rather than the keyring's; they never touch the keyring.
std::optional<QString> encrypt(const std::optional<QString>& value, const QByteArray& key);
std::optional<QString> decrypt(const std::optional<QString>& value, const QByteArray& key);

// Whether the key exists; false only when the keyring, unlocked, holds none. Throws when the keyring cannot
// answer (locked, unreachable) or the stored key is unusable. Never makes a key.
bool hasKey();

// Copies a key that only the legacy keyring item holds into the shared one, once per installation.
// Never throws; failures are logged and the next launch tries again.
void migrateKeychainToSharedIfNeeded();

// The same on a worker thread: the keyring may wait on an unlock prompt and the other program may hold
// the key's lock, and neither may stall the caller's event loop. Goes on without suspending when the
// shared defaults say the move is done.
QCoro::Task<> migrateKeychainToSharedInBackground();

// Reads the key into memory on a worker thread unless it is there (making it when `createIfMissing` and
// the keyring, unlocked, holds none), so that the encrypt and decrypt after it are served from memory.
// Throws what encrypt (`createIfMissing`) or decrypt would meet; goes on without suspending when the key
// is in memory.
//
// From the first call on, the calling thread never waits for the keyring: there, with no key in memory,
// encrypt throws the error of the last read in the background (CommonSettings::KeychainError notAvailable
// while the first still runs) and decrypt gives nothing, until a later call reads the key. Other threads
// read the keyring themselves as before.
QCoro::Task<> loadKeyInBackground(bool createIfMissing);

// What each program does before its first use of the key: the move into the shared keychain, then the
// key read into memory (made when the keyring holds none), both on a worker thread. A failure is left to
// the first use, which meets it again and reports it.
QCoro::Task<> prepareKeyInBackground();

// Whether the key is in memory.
bool hasKeyInMemory();

// Forgets the key held in memory, so that the next use reads the keyring again, and what the reads in
// the background left (their last failure, the thread they keep free).
void clearCachedKey();

} // namespace FieldEncryptor
} // namespace OrvoKeyboard

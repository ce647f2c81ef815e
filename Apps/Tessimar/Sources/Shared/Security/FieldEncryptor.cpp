#include <CommonKit/Base64.h>
#include <CommonKit/FileLock.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/WorkerThread.h>
#include <CommonSettings/KeychainError.h>
#include <CommonSettings/KeychainManager.h>
#include <CommonSettings/SecretServiceStore.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Security/FieldEncryptionError.h>
#include <Shared/Security/FieldEncryptor.h>

#include <QByteArray>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>

#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace OrvoKeyboard::FieldEncryptor {
namespace {

using CommonSettings::KeychainError;
using CommonSettings::KeychainManager;

const CommonKit::LogCategory fieldEncryptorLog{QStringLiteral("FieldEncryption")};
constexpr int keySize = 32;
constexpr int nonceSize = 12;
constexpr int tagSize = 16;

struct KeyState {
    // Guards the fields up to the path lock; the key path itself runs under the path lock.
    std::mutex cacheLock;
    std::optional<QByteArray> cachedKey;
    // The thread that reads the key only in the background, and the last failure of such a read (nothing
    // after a success).
    QThread* backgroundOnlyThread = nullptr;
    std::exception_ptr backgroundFailure;
    std::mutex pathLock;
};

KeyState& keyState() {
    static KeyState state;
    return state;
}

QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

KeychainManager sharedKeychain() {
    return KeychainManager(AppConfig::mainAppBundleId(), AppConfig::keychainAccessGroup());
}

KeychainManager legacyKeychain() {
    return KeychainManager(AppConfig::mainAppBundleId(), std::nullopt);
}

// Both programs take it around every read-then-store of the key, so a key is stored only while none is.
CommonKit::FileLock lockKeyPath() {
    const QString folder = QFileInfo(AppConfig::sharedDatabaseURL()).absolutePath();
    return std::move(*CommonKit::FileLock::acquire(folder + QStringLiteral("/field-encryption-key.lock")));
}

QByteArray checkedKey(const QByteArray& bytes) {
    if (bytes.size() != keySize)
        throw FieldEncryptionError(FieldEncryptionError::Code::invalidStoredKey);
    return bytes;
}

bool isNotFound(const KeychainError& error) {
    return error.code() == KeychainError::Code::itemNotFound;
}

void cache(const QByteArray& key) {
    std::lock_guard lock(keyState().cacheLock);
    keyState().cachedKey = key;
}

std::optional<QByteArray> cachedKey() {
    std::lock_guard lock(keyState().cacheLock);
    return keyState().cachedKey;
}

// The key from the shared item, else from the legacy item (copied into the shared one), else a new key
// when `allowCreate`. Any failure but a real absence throws and changes nothing. Blocks on the keyring
// and on the other program's hold of the key's lock.
QByteArray readKey(bool allowCreate) {
    if (auto key = cachedKey())
        return *key;
    std::lock_guard pathLock(keyState().pathLock);
    if (auto key = cachedKey())
        return *key;
    const CommonKit::FileLock crossProcess = lockKeyPath();

    KeychainManager shared = sharedKeychain();
    try {
        const QByteArray key = checkedKey(shared.getData(keyAccount));
        cache(key);
        CommonKit::logDebug(QStringLiteral("Loaded encryption key from Keychain"), fieldEncryptorLog);
        return key;
    } catch (const KeychainError& error) {
        if (!isNotFound(error)) {
            CommonKit::logWarning(QStringLiteral("Shared keychain read failed: ") + describe(error),
                                  fieldEncryptorLog);
            throw;
        }
    }

    KeychainManager legacy = legacyKeychain();
    try {
        const QByteArray key = checkedKey(legacy.getData(keyAccount));
        try {
            shared.save(key, keyAccount);
            try {
                legacy.deleteItem(keyAccount);
            } catch (const KeychainError&) {
                // The copy is in place; a leftover legacy item does no harm.
            }
        } catch (const KeychainError&) {
            // The legacy item stays the only copy and is read again next time.
        }
        cache(key);
        CommonKit::logInfo(QStringLiteral("Loaded key from legacy keychain (opportunistic migration)"),
                           fieldEncryptorLog);
        return key;
    } catch (const KeychainError& error) {
        if (!isNotFound(error)) {
            CommonKit::logWarning(QStringLiteral("Legacy keychain fallback failed: ") + describe(error),
                                  fieldEncryptorLog);
            throw;
        }
    }

    if (!allowCreate)
        throw KeychainError::itemNotFound();
    // A locked collection hides its items; "not found" from it says nothing about the key.
    if (CommonSettings::SecretServiceStore::isDefaultCollectionLocked())
        throw KeychainError::unexpectedStatus(KeychainError::Status::interactionNotAllowed);

    QByteArray key(keySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), keySize) != 1)
        throw FieldEncryptionError(FieldEncryptionError::Code::randomSourceFailed);
    shared.save(key, keyAccount);
    cache(key);
    CommonKit::logInfo(QStringLiteral("Generated and stored new encryption key"), fieldEncryptorLog);
    return key;
}

// One read on a worker thread; its outcome is noted for the thread that reads only in the background.
void readNotingOutcome(bool allowCreate) {
    std::exception_ptr failure;
    try {
        readKey(allowCreate);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(keyState().cacheLock);
        keyState().backgroundFailure = failure;
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The key in memory, else read on this thread; on the thread that reads only in the background, the
// failure of the last background read instead (notAvailable while the first still runs).
QByteArray loadKey(bool allowCreate) {
    std::unique_lock lock(keyState().cacheLock);
    if (keyState().cachedKey)
        return *keyState().cachedKey;
    if (QThread::currentThread() != keyState().backgroundOnlyThread) {
        lock.unlock();
        return readKey(allowCreate);
    }
    if (keyState().backgroundFailure)
        std::rethrow_exception(keyState().backgroundFailure);
    throw KeychainError::unexpectedStatus(KeychainError::Status::notAvailable);
}

// A thread's cipher context for one direction, set up for AES-256-GCM with our nonce size once: each use
// only gives it the key and nonce. Looking the cipher up and setting a context up for every field cost
// more than encrypting it.
struct CipherContext {
    explicit CipherContext(int encrypting) {
        static EVP_CIPHER* const aesGcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
        if (context &&
            (!aesGcm || EVP_CipherInit_ex(context, aesGcm, nullptr, nullptr, nullptr, encrypting) != 1 ||
             EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1)) {
            EVP_CIPHER_CTX_free(context);
            context = nullptr;
        }
    }
    ~CipherContext() { EVP_CIPHER_CTX_free(context); }
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;

    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
};

QByteArray seal(const QByteArray& key, const QByteArray& plain) {
    QByteArray box(nonceSize + plain.size() + tagSize, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(box.data());
    thread_local CipherContext cipher(1);
    int length = 0;
    if (!cipher.context || RAND_bytes(bytes, nonceSize) != 1 ||
        EVP_EncryptInit_ex(cipher.context, nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), bytes) != 1 ||
        EVP_EncryptUpdate(cipher.context, bytes + nonceSize, &length,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(cipher.context, bytes + nonceSize + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_GET_TAG, tagSize,
                            bytes + nonceSize + plain.size()) != 1)
        throw FieldEncryptionError(FieldEncryptionError::Code::missingCombinedCiphertext);
    return box;
}

// The plain bytes, or an error text.
std::optional<QByteArray> open(const QByteArray& key, const QByteArray& box, QString& failure) {
    if (box.size() < nonceSize + tagSize) {
        failure = QStringLiteral("sealed box too short (%1 bytes)").arg(box.size());
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(box.constData());
    const int cipherLength = int(box.size()) - nonceSize - tagSize;
    QByteArray plain(cipherLength, Qt::Uninitialized);
    QByteArray tag = box.right(tagSize);
    thread_local CipherContext cipher(0);
    int length = 0;
    if (!cipher.context ||
        EVP_DecryptInit_ex(cipher.context, nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), bytes) != 1 ||
        EVP_DecryptUpdate(cipher.context, reinterpret_cast<unsigned char*>(plain.data()), &length,
                          bytes + nonceSize, cipherLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(cipher.context, reinterpret_cast<unsigned char*>(plain.data()) + length,
                            &length) != 1) {
        failure = QStringLiteral("authentication failed");
        return std::nullopt;
    }
    return plain;
}

} // namespace

std::optional<QString> encrypt(const std::optional<QString>& value) {
    if (!value || value->isEmpty() || value->startsWith(prefix))
        return value;
    try {
        return encrypt(value, loadKey(true));
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Encryption failed: ") + describe(error), fieldEncryptorLog);
        throw;
    }
}

std::optional<QString> encrypt(const std::optional<QString>& value, const QByteArray& key) {
    if (!value || value->isEmpty() || value->startsWith(prefix))
        return value;
    return prefix + QString::fromLatin1(seal(checkedKey(key), value->toUtf8()).toBase64());
}

std::optional<QString> decrypt(const std::optional<QString>& value) {
    if (!value || value->isEmpty() || !value->startsWith(prefix))
        return value;
    QByteArray key;
    try {
        key = loadKey(false);
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Decryption failed: ") + describe(error), fieldEncryptorLog);
        return std::nullopt;
    }
    return decrypt(value, key);
}

std::optional<QString> decrypt(const std::optional<QString>& value, const QByteArray& key) {
    if (!value || value->isEmpty() || !value->startsWith(prefix))
        return value;
    if (key.size() != keySize) {
        CommonKit::logError(QStringLiteral("Decryption failed: unusable key"), fieldEncryptorLog);
        return std::nullopt;
    }
    const auto box = CommonKit::strictBase64Decode(value->mid(prefix.size()));
    if (!box) {
        CommonKit::logError(QStringLiteral("Invalid base64 in encrypted field"), fieldEncryptorLog);
        return std::nullopt;
    }
    QString failure;
    const auto plain = open(key, *box, failure);
    if (!plain) {
        CommonKit::logError(QStringLiteral("Decryption failed: ") + failure, fieldEncryptorLog);
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*plain);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool hasKey() {
    try {
        loadKey(false);
        return true;
    } catch (const KeychainError& error) {
        if (isNotFound(error))
            return false;
        throw;
    }
}

void migrateKeychainToSharedIfNeeded() {
    const auto defaults = AppConfig::sharedDefaults();
    if (defaults->boolValue(migratedToSharedKey))
        return;
    try {
        std::lock_guard pathLock(keyState().pathLock);
        const CommonKit::FileLock crossProcess = lockKeyPath();
        KeychainManager shared = sharedKeychain();
        try {
            shared.getData(keyAccount);
            defaults->set(true, migratedToSharedKey);
            CommonKit::logDebug(QStringLiteral("Encryption key already in shared keychain"),
                                fieldEncryptorLog);
            return;
        } catch (const KeychainError& error) {
            if (!isNotFound(error)) {
                CommonKit::logWarning(QStringLiteral("Shared keychain read failed: ") + describe(error),
                                      fieldEncryptorLog);
                return;
            }
        }
        KeychainManager legacy = legacyKeychain();
        try {
            const QByteArray key = legacy.getData(keyAccount);
            shared.save(key, keyAccount);
            try {
                legacy.deleteItem(keyAccount);
            } catch (const KeychainError&) {
                // The copy is in place; a leftover legacy item does no harm.
            }
            defaults->set(true, migratedToSharedKey);
            CommonKit::logInfo(QStringLiteral("Migrated encryption key to shared keychain"),
                               fieldEncryptorLog);
        } catch (const KeychainError& error) {
            if (isNotFound(error)) {
                defaults->set(true, migratedToSharedKey);
                return;
            }
            CommonKit::logWarning(QStringLiteral("Keychain migration deferred: ") + describe(error),
                                  fieldEncryptorLog);
        }
    } catch (const std::exception& error) {
        CommonKit::logWarning(QStringLiteral("Keychain migration deferred: ") + describe(error),
                              fieldEncryptorLog);
    }
}

QCoro::Task<> migrateKeychainToSharedInBackground() {
    // Once the key has moved, nothing is left that could wait for the keyring.
    if (AppConfig::sharedDefaults()->boolValue(migratedToSharedKey))
        co_return;
    co_await CommonKit::onWorkerThread(migrateKeychainToSharedIfNeeded);
}

QCoro::Task<> loadKeyInBackground(bool createIfMissing) {
    {
        std::lock_guard lock(keyState().cacheLock);
        keyState().backgroundOnlyThread = QThread::currentThread();
        if (keyState().cachedKey)
            co_return;
    }
    co_await CommonKit::onWorkerThread([createIfMissing] { readNotingOutcome(createIfMissing); });
}

QCoro::Task<> prepareKeyInBackground() {
    co_await migrateKeychainToSharedInBackground();
    try {
        co_await loadKeyInBackground(true);
    } catch (const std::exception&) {
        // The key's first use meets the same failure and reports it.
    }
}

bool hasKeyInMemory() {
    std::lock_guard lock(keyState().cacheLock);
    return keyState().cachedKey.has_value();
}

void clearCachedKey() {
    std::lock_guard lock(keyState().cacheLock);
    keyState().cachedKey.reset();
    keyState().backgroundFailure = nullptr;
    keyState().backgroundOnlyThread = nullptr;
}

} // namespace OrvoKeyboard::FieldEncryptor

#pragma once

#include <CommonSettings/KeychainError.h>

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace CommonSettings {

// Typed access to small secrets kept as generic-password items, one per account name within one service
// name, in the user's Secret Service keyring. Both programs build the instance that holds shared
// credentials with the same service name and access group, so they see the same items: the access group
// is folded into the service name the keyring stores ("<group>/<service>"), which keeps instances with and
// without a group apart. An in-memory mode with the same interface never touches the keyring.
// Calls block until the keyring answered; failures throw KeychainError.
class KeychainManager {
public:
    KeychainManager(QString service, std::optional<QString> accessGroup = std::nullopt,
                    bool useInMemory = false);

    // Service: the program's identifier (or a fixed fallback), no access group, keyring-backed.
    static KeychainManager& shared();

    QString service() const { return m_service; }
    std::optional<QString> accessGroup() const { return m_accessGroup; }

    // Adds or replaces the item.
    void save(const QByteArray& data, const QString& account);
    // UTF-8 of the text.
    void save(const QString& text, const QString& account);
    // The value's JSON.
    template <typename T>
        requires requires(const T& value) { value.toJson(); }
    void save(const T& value, const QString& account) {
        save(QJsonDocument(value.toJson()).toJson(QJsonDocument::Compact), account);
    }

    // Throws itemNotFound when there is no item.
    QByteArray getData(const QString& account) const;
    // Throws decodingError when the stored bytes are not UTF-8.
    QString getString(const QString& account) const;
    // Bytes that are not a JSON object throw decodingError; T::fromJson's own errors pass through.
    template <typename T>
    T get(const QString& account) const {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(getData(account), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            throw KeychainError::decodingError();
        return T::fromJson(document.object());
    }

    // Absence is no error.
    void deleteItem(const QString& account);
    // deleteItem() without waiting for the keyring: every call after it sees the item gone. `failed` gets
    // its error, on another thread.
    void deleteItemInBackground(const QString& account, std::function<void(const KeychainError&)> failed);
    // Never throws: false when absent, and when the keyring is locked or unreachable.
    bool exists(const QString& account) const;
    // Removes every item of this service (and access group); absence is no error.
    void clearAll();

private:
    struct InMemoryStorage {
        std::mutex lock;
        QHash<QString, QByteArray> storage;
    };

    QString keyringService() const;

    QString m_service;
    std::optional<QString> m_accessGroup;
    bool m_useInMemory;
    std::shared_ptr<InMemoryStorage> m_inMemoryStorage;
};

} // namespace CommonSettings

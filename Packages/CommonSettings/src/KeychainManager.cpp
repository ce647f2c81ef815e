#include <CommonKit/BundleInfo.h>
#include <CommonSettings/KeychainManager.h>
#include <CommonSettings/SecretServiceStore.h>

#include <QStringDecoder>

namespace CommonSettings {

namespace {
const QString fallbackService = QStringLiteral("app.orvokeyboard.shared");
}

KeychainManager::KeychainManager(QString service, std::optional<QString> accessGroup, bool useInMemory)
    : m_service(std::move(service))
    , m_accessGroup(std::move(accessGroup))
    , m_useInMemory(useInMemory)
    , m_inMemoryStorage(useInMemory ? std::make_shared<InMemoryStorage>() : nullptr) {}

KeychainManager& KeychainManager::shared() {
    static KeychainManager instance(CommonKit::BundleInfo::main().identifier.value_or(fallbackService));
    return instance;
}

QString KeychainManager::keyringService() const {
    return m_accessGroup ? *m_accessGroup + QLatin1Char('/') + m_service : m_service;
}

void KeychainManager::save(const QByteArray& data, const QString& account) {
    if (m_useInMemory) {
        std::lock_guard lock(m_inMemoryStorage->lock);
        m_inMemoryStorage->storage.insert(account, data);
        return;
    }
    SecretServiceStore::write(keyringService(), account, data);
}

void KeychainManager::save(const QString& text, const QString& account) {
    // QString holds valid UTF-16 except for lone surrogates, which have no UTF-8 form.
    QStringEncoder encoder(QStringEncoder::Utf8);
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        throw KeychainError::encodingError();
    save(bytes, account);
}

QByteArray KeychainManager::getData(const QString& account) const {
    if (m_useInMemory) {
        std::lock_guard lock(m_inMemoryStorage->lock);
        const auto found = m_inMemoryStorage->storage.constFind(account);
        if (found == m_inMemoryStorage->storage.constEnd())
            throw KeychainError::itemNotFound();
        return *found;
    }
    return SecretServiceStore::read(keyringService(), account);
}

QString KeychainManager::getString(const QString& account) const {
    const QByteArray data = getData(account);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        throw KeychainError::decodingError();
    return text;
}

void KeychainManager::deleteItem(const QString& account) {
    if (m_useInMemory) {
        std::lock_guard lock(m_inMemoryStorage->lock);
        m_inMemoryStorage->storage.remove(account);
        return;
    }
    SecretServiceStore::remove(keyringService(), account);
}

void KeychainManager::deleteItemInBackground(const QString& account,
                                             std::function<void(const KeychainError&)> failed) {
    if (m_useInMemory) {
        deleteItem(account);
        return;
    }
    SecretServiceStore::removeInBackground(keyringService(), account, std::move(failed));
}

bool KeychainManager::exists(const QString& account) const {
    if (m_useInMemory) {
        std::lock_guard lock(m_inMemoryStorage->lock);
        return m_inMemoryStorage->storage.contains(account);
    }
    return SecretServiceStore::contains(keyringService(), account);
}

void KeychainManager::clearAll() {
    if (m_useInMemory) {
        std::lock_guard lock(m_inMemoryStorage->lock);
        m_inMemoryStorage->storage.clear();
        return;
    }
    SecretServiceStore::removeAll(keyringService());
}

} // namespace CommonSettings

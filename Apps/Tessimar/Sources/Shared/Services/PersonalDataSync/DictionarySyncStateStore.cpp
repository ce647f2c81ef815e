#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Services/PersonalDataSync/DictionarySyncStateStore.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory& dictionarySyncStateStoreLog() {
    static const CommonKit::LogCategory state{QStringLiteral("PersonalDataSync.State")};
    return state;
}

std::shared_ptr<CommonSettings::UserDefaults> openSuite(const QString& suiteName) {
    if (auto suite = CommonSettings::UserDefaults::suite(suiteName))
        return suite;
    CommonKit::logWarning(
        QStringLiteral("App Group suite '") + suiteName +
            QStringLiteral("' unavailable; falling back to UserDefaults.standard. Sync state "
                           "will not be visible across processes."),
        dictionarySyncStateStoreLog());
    // The standard defaults live as long as the process; the store does not own them.
    return std::shared_ptr<CommonSettings::UserDefaults>(std::shared_ptr<CommonSettings::UserDefaults>(),
                                                         &CommonSettings::UserDefaults::standard());
}

} // namespace

DictionarySyncStateStore::DictionarySyncStateStore(PersonalDataNamespaceID id,
                                                   std::optional<QString> suiteName)
    : DictionarySyncStateStore(id, openSuite(suiteName.value_or(AppConfig::appGroupId()))) {}

DictionarySyncStateStore::DictionarySyncStateStore(PersonalDataNamespaceID id,
                                                   std::shared_ptr<CommonSettings::UserDefaults> defaults)
    : m_defaults(std::move(defaults))
    , m_key(QStringLiteral("OrvoKeyboard.PersonalDataSync.") + rawValue(id)) {}

DictionarySyncState DictionarySyncStateStore::read() const {
    const QVariant stored = m_defaults->object(m_key);
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    try {
        return DictionarySyncState::fromJson(stored.toByteArray());
    } catch (const std::exception&) {
        return {};
    }
}

DictionarySyncState DictionarySyncStateStore::load() const {
    std::lock_guard guard(m_lock);
    return read();
}

DictionarySyncState
DictionarySyncStateStore::update(const std::function<void(DictionarySyncState&)>& mutation) {
    std::lock_guard guard(m_lock);
    DictionarySyncState state = read();
    mutation(state);
    m_defaults->set(QVariant(state.toJson()), m_key);
    return state;
}

} // namespace OrvoKeyboard

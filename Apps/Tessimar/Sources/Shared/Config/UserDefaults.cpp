#include <CommonKit/BundleInfo.h>
#include <CommonKit/PrivateFiles.h>
#include <Shared/Config/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace OrvoKeyboard {
namespace {

// Suite names are identifiers; anything that could leave the configuration folder is replaced.
QString fileNameFor(const QString& name) {
    QString safe = name;
    for (QChar& character : safe) {
        if (!(character.isLetterOrNumber() || character == QLatin1Char('.') ||
              character == QLatin1Char('-') || character == QLatin1Char('_')))
            character = QLatin1Char('_');
    }
    if (safe.isEmpty() || safe.startsWith(QLatin1Char('.')))
        safe.prepend(QLatin1Char('_'));
    return safe + QStringLiteral(".ini");
}

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString& name) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (name.isEmpty() || folder.isEmpty() || !QDir().mkpath(folder))
        return nullptr;
    auto defaults = std::make_shared<UserDefaults>(folder + QLatin1Char('/') + fileNameFor(name));
    if (defaults->m_settings.status() == QSettings::AccessError)
        return nullptr;
    return defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static const std::shared_ptr<UserDefaults> defaults = [] {
        const auto& identifier = CommonKit::BundleInfo::main().identifier;
        auto suite = UserDefaults::suite(
            identifier && !identifier->isEmpty() ? *identifier : QStringLiteral("OrvoKeyboard"));
        if (suite)
            return suite;
        // No usable configuration folder: keep the values for this process only.
        return std::make_shared<UserDefaults>(QString());
    }();
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath)
    : m_filePath(filePath)
    , m_settings(filePath, QSettings::IniFormat)
    , m_seen(currentStamp()) {}

UserDefaults::FileStamp UserDefaults::currentStamp() const {
    struct stat info {};
    if (m_filePath.isEmpty() || ::stat(QFile::encodeName(m_filePath).constData(), &info) != 0)
        return {};
    return {quint64(info.st_ino), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            qint64(info.st_size)};
}

void UserDefaults::syncLocked() const {
    m_settings.sync();
    if (!m_filePath.isEmpty())
        CommonKit::PrivateFiles::restrictToOwner(m_filePath);
    m_seen = currentStamp();
}

void UserDefaults::refreshIfChangedLocked() const {
    if (currentStamp() != m_seen)
        syncLocked();
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(m_lock);
    refreshIfChangedLocked();
    return m_settings.contains(key);
}

QVariant UserDefaults::object(const QString& key) const {
    std::lock_guard lock(m_lock);
    refreshIfChangedLocked();
    return m_settings.value(key);
}

bool UserDefaults::boolValue(const QString& key) const {
    const QVariant value = object(key);
    if (!value.isValid())
        return false;
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    return isNumber && number != 0;
}

qint64 UserDefaults::integerValue(const QString& key) const {
    const QVariant value = object(key);
    if (!value.isValid())
        return 0;
    const QString text = value.toString().trimmed();
    bool isInteger = false;
    const qint64 integer = text.toLongLong(&isInteger);
    if (isInteger)
        return integer;
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    return isNumber ? qint64(number) : 0;
}

double UserDefaults::doubleValue(const QString& key) const {
    const QVariant value = object(key);
    bool isNumber = false;
    const double number = value.toString().trimmed().toDouble(&isNumber);
    return isNumber ? number : 0.0;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    const QVariant value = object(key);
    if (!value.isValid() || value.typeId() == QMetaType::QByteArray)
        return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(m_lock);
    refreshIfChangedLocked();
    m_settings.setValue(key, value);
    syncLocked();
}

void UserDefaults::removeObject(const QString& key) {
    std::lock_guard lock(m_lock);
    refreshIfChangedLocked();
    m_settings.remove(key);
    syncLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(m_lock);
    syncLocked();
    return m_settings.status() == QSettings::NoError;
}

} // namespace OrvoKeyboard

#include <CommonKit/BundleInfo.h>
#include <CommonSettings/UserDefaults.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSettings>
#include <QStandardPaths>

#include <map>

namespace CommonSettings {
namespace {

// QSettings writes truth values and numbers as bare text and reads them back as text, so every value that
// is not text or bytes is stored as "@Type(value)" text, and text that itself begins with "@" gets one more.
const QString boolTag = QStringLiteral("@Bool(");
const QString intTag = QStringLiteral("@Int(");
const QString doubleTag = QStringLiteral("@Double(");
const QString dateTag = QStringLiteral("@Date(");
const QString jsonTag = QStringLiteral("@Json(");

QString tagged(const QString& tag, const QString& value) {
    return tag + value + QLatin1Char(')');
}

QVariant encode(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        return text.startsWith(QLatin1Char('@')) ? QVariant(QLatin1Char('@') + text) : QVariant(text);
    }
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Bool:
        return tagged(boolTag, value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return tagged(intTag, QString::number(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return tagged(intTag, QString::number(value.toULongLong()));
    case QMetaType::Float:
    case QMetaType::Double:
        return tagged(doubleTag, QString::number(value.toDouble(), 'g', 17));
    case QMetaType::QDateTime:
        return tagged(dateTag, value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
    default:
        return tagged(jsonTag,
                      QString::fromUtf8(
                          QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact)));
    }
}

QVariant decode(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QString)
        return stored;
    const QString text = stored.toString();
    if (text.startsWith(QStringLiteral("@@")))
        return text.mid(1);
    if (!text.startsWith(QLatin1Char('@')) || !text.endsWith(QLatin1Char(')')))
        return stored;
    const auto payload = [&](const QString& tag) {
        return text.mid(tag.size(), text.size() - tag.size() - 1);
    };
    if (text.startsWith(boolTag))
        return payload(boolTag) == QLatin1String("true");
    if (text.startsWith(intTag))
        return payload(intTag).toLongLong();
    if (text.startsWith(doubleTag))
        return payload(doubleTag).toDouble();
    if (text.startsWith(dateTag))
        return QDateTime::fromString(payload(dateTag), Qt::ISODateWithMs);
    if (text.startsWith(jsonTag)) {
        const QVariantList wrapped = QJsonDocument::fromJson(payload(jsonTag).toUtf8()).toVariant().toList();
        return wrapped.isEmpty() ? QVariant() : wrapped.first();
    }
    return stored;
}

QString suitesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/OrvoKeyboard");
}

bool isNumber(const QVariant& value) {
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
}

} // namespace

UserDefaults& UserDefaults::standard() {
    static const std::shared_ptr<UserDefaults> instance = [] {
        const auto identifier = CommonKit::BundleInfo::main().identifier;
        const QString name = identifier.value_or(QCoreApplication::applicationName().isEmpty()
                                                     ? QStringLiteral("app.orvokeyboard.shared")
                                                     : QCoreApplication::applicationName());
        auto defaults = suite(name);
        return defaults ? defaults
                        : std::make_shared<UserDefaults>(suitesFolder() + QStringLiteral("/standard.conf"));
    }();
    return *instance;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return nullptr;
    static std::mutex registryLock;
    static std::map<QString, std::weak_ptr<UserDefaults>> registry;
    std::lock_guard lock(registryLock);
    auto& slot = registry[name];
    if (auto existing = slot.lock())
        return existing;
    auto created =
        std::make_shared<UserDefaults>(suitesFolder() + QLatin1Char('/') + name + QStringLiteral(".conf"));
    slot = created;
    return created;
}

UserDefaults::UserDefaults(const QString& filePath)
    : m_filePath(filePath)
    , m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {
    QDir().mkpath(QFileInfo(filePath).absolutePath());
}

UserDefaults::~UserDefaults() = default;

QVariant UserDefaults::object(const QString& key) const {
    std::lock_guard lock(m_lock);
    m_settings->sync(); // picks up another process's writes when the file changed
    return decode(m_settings->value(key));
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(m_lock);
    m_settings->sync();
    return m_settings->contains(key);
}

QStringList UserDefaults::keys() const {
    std::lock_guard lock(m_lock);
    m_settings->sync();
    return m_settings->allKeys();
}

void UserDefaults::set(const QVariant& value, const QString& key) {
    if (!value.isValid()) {
        removeObject(key);
        return;
    }
    std::lock_guard lock(m_lock);
    m_settings->setValue(key, encode(value));
    m_settings->sync();
}

void UserDefaults::removeObject(const QString& key) {
    std::lock_guard lock(m_lock);
    m_settings->remove(key);
    m_settings->sync();
}

bool UserDefaults::boolValue(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("yes") || text.toLongLong() != 0;
    }
    return false;
}

qint64 UserDefaults::integer(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) // truncated, not rounded
        return static_cast<qint64>(value.toDouble());
    if (value.typeId() == QMetaType::QString)
        return static_cast<qint64>(value.toString().trimmed().toDouble());
    return 0;
}

double UserDefaults::doubleValue(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Bool || isNumber(value) || value.typeId() == QMetaType::QString)
        return value.toDouble();
    return 0;
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QString || isNumber(value))
        return value.toString();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return std::nullopt;
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
        return value.toDateTime();
    return std::nullopt;
}

} // namespace CommonSettings

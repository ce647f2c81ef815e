#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>

#include <atomic>

// Service addresses, website pages, the feedback link, version checks, language defaults and context
// levels.

namespace OrvoKeyboard {
namespace {

const QString apiPath = QStringLiteral("/api/internal/v1");

// Settings of the build: a key of the information dictionary, else the built-in value.
QString buildSetting(const char* key, const char* builtIn) {
    const QVariant value = CommonKit::BundleInfo::main().infoDictionary.value(QLatin1String(key));
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
        return value.toString();
    return QLatin1String(builtIn);
}

QUrl parsedOnce(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        qFatal("Invalid service address in the build settings: %s", qPrintable(text));
    return url;
}

QString websiteOrigin() {
    QString origin = buildSetting("OrvoWebsiteOrigin", "https://orvokeyboard.com");
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

QString selectedLanguage() {
    return AppConfig::sharedDefaults()->string(AppConfig::selectedLanguageKey).value_or(QStringLiteral("en"));
}

QUrl page(const QString& language, const QString& path) {
    return QUrl(websiteOrigin() + AppConfig::websiteLanguagePrefix(language) + path);
}

QString normalizedLanguage(const QString& identifier) {
    return identifier.trimmed().replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
}

bool startsWithAny(const QString& text, std::initializer_list<const char*> prefixes) {
    for (const char* prefix : prefixes) {
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

bool isHongKongOrMacauTraditional(const QString& id) {
    return startsWithAny(id, {"zh-hant-hk", "zh-hk", "zh-hant-mo", "zh-mo", "cmn-hant-hk", "cmn-hk",
                              "cmn-hant-mo", "cmn-mo"}) ||
           id == QLatin1String("yue-hant") ||
           startsWithAny(id, {"yue-hant-hk", "yue-hant-mo", "yue-hk", "yue-mo"});
}

bool isTraditionalChinese(const QString& id) {
    return startsWithAny(id,
                         {"zh-hant", "zh-tw", "zh-hk", "zh-mo", "cmn-hant", "yue-hant", "yue-hk", "yue-mo"});
}

bool isSimplifiedChinese(const QString& id) {
    if (id == QLatin1String("zh") || id.startsWith(QLatin1String("zh-hans")))
        return true;
    if (isTraditionalChinese(id))
        return false;
    return startsWithAny(id, {"zh-cn", "zh-sg", "cmn-hans"});
}

bool isLanguage(const QString& id, const char* code) {
    return id == QLatin1String(code) || id.startsWith(QLatin1String(code) + QLatin1Char('-'));
}

// Decimal pieces of a version text; pieces that are not a (signed) integer are dropped.
QList<qint64> versionNumbers(const QString& version) {
    QList<qint64> numbers;
    for (const QString& piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok, 10);
        if (ok && integer.match(piece).hasMatch())
            numbers.append(number);
    }
    return numbers;
}

// Percent-encodes all but letters and digits of any script and "-", ".", "_", "~".
QString mailEncoded(const QString& text) {
    QString encoded;
    for (char32_t scalar : QStringView(text).toUcs4()) {
        const QString character = QString::fromUcs4(&scalar, 1);
        if (QChar::isLetterOrNumber(scalar) || character == QLatin1String("-") ||
            character == QLatin1String(".") || character == QLatin1String("_") ||
            character == QLatin1String("~")) {
            encoded += character;
            continue;
        }
        for (const char byte : character.toUtf8())
            encoded += QStringLiteral("%%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
    return encoded;
}

std::atomic<bool> workerOSSPresignEnabled{false};

} // namespace

QUrl AppConfig::apiBaseURL() {
    static const QUrl url =
        parsedOnce(buildSetting("OrvoAPIOrigin", "https://api.orvokeyboard.com") + apiPath);
    return url;
}

QUrl AppConfig::apiBaseURLEdge() {
    static const QUrl url =
        parsedOnce(buildSetting("OrvoAPIEdgeOrigin", "https://edge-api.orvokeyboard.com") + apiPath);
    return url;
}

QUrl AppConfig::acceleratedAPIBaseURL() {
    static const QUrl url =
        parsedOnce(buildSetting("OrvoAcceleratedAPIOrigin", "https://llm.orvokeyboard.com") + apiPath);
    return url;
}

QUrl AppConfig::acceleratedAPIBaseURLEdge() {
    static const QUrl url = parsedOnce(
        buildSetting("OrvoAcceleratedAPIEdgeOrigin", "https://edge-llm.orvokeyboard.com") + apiPath);
    return url;
}

QUrl AppConfig::appStoreURL() {
    static const QUrl url = parsedOnce(buildSetting("OrvoStoreURL", "https://orvokeyboard.com/download"));
    return url;
}

bool AppConfig::isWorkerOSSPresignEnabled() {
    return workerOSSPresignEnabled.load();
}

void AppConfig::setWorkerOSSPresignEnabled(bool enabled) {
    workerOSSPresignEnabled.store(enabled);
}

QUrl AppConfig::websiteURL() {
    return page(selectedLanguage(), QString());
}

QUrl AppConfig::downloadURL() {
    return downloadURL(selectedLanguage());
}

QUrl AppConfig::downloadURL(const QString& language) {
    return page(language, QStringLiteral("/download"));
}

QUrl AppConfig::supportURL() {
    return page(selectedLanguage(), QStringLiteral("/support.html"));
}

QUrl AppConfig::privacyURL() {
    return page(selectedLanguage(), QStringLiteral("/privacy.html"));
}

QUrl AppConfig::termsURL() {
    return page(selectedLanguage(), QStringLiteral("/terms.html"));
}

QUrl AppConfig::dataControlsURL() {
    return page(selectedLanguage(), QStringLiteral("/data-controls.html"));
}

QUrl AppConfig::releasesURL() {
    return releasesURL(selectedLanguage());
}

QUrl AppConfig::releasesURL(const QString& language) {
    return page(language, QStringLiteral("/releases.html?platform=linux"));
}

QString AppConfig::websiteLanguagePrefix() {
    return websiteLanguagePrefix(selectedLanguage());
}

QString AppConfig::websiteLanguagePrefix(const QString& language) {
    const QString id = normalizedLanguage(language);
    if (id.isEmpty())
        return {};
    if (isTraditionalChinese(id))
        return QStringLiteral("/zh-Hant");
    if (isSimplifiedChinese(id))
        return QStringLiteral("/zh");
    if (id.startsWith(QLatin1String("ja")))
        return QStringLiteral("/ja");
    if (isLanguage(id, "ko"))
        return QStringLiteral("/ko");
    return {};
}

QString AppConfig::feedbackEmail() {
    return buildSetting("OrvoSupportEmail", "support@orvokeyboard.com");
}

std::optional<QUrl> AppConfig::feedbackMailtoURL(const QString& body) {
    const auto& bundle = CommonKit::BundleInfo::main();
    const QString version = bundle.shortVersion.isEmpty() ? QStringLiteral("?") : bundle.shortVersion;
    const QString build = bundle.buildNumber.isEmpty() ? QStringLiteral("?") : bundle.buildNumber;
    const QString subject = productNameBase() + QStringLiteral(" Feedback (v") + version + QLatin1Char('.') +
                            build + QStringLiteral(", ") + QSysInfo::prettyProductName() + QLatin1Char(')');
    QString text =
        QStringLiteral("mailto:") + feedbackEmail() + QStringLiteral("?subject=") + mailEncoded(subject);
    const QString encodedBody = mailEncoded(body);
    if (!encodedBody.isEmpty())
        text += QStringLiteral("&body=") + encodedBody;
    const QUrl url(text);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool AppConfig::isVersionOutdated(const QString& current, const QString& required) {
    const QList<qint64> have = versionNumbers(current);
    const QList<qint64> want = versionNumbers(required);
    for (qsizetype i = 0; i < std::max(have.size(), want.size()); ++i) {
        const qint64 a = i < have.size() ? have[i] : 0;
        const qint64 b = i < want.size() ? want[i] : 0;
        if (a < b)
            return true;
        if (a > b)
            return false;
    }
    return false;
}

AppConfig::VersionStatus AppConfig::checkVersionStatus(const std::optional<QString>& minVersion,
                                                       const std::optional<QString>& recommendedVersion) {
    const QString& shortVersion = CommonKit::BundleInfo::main().shortVersion;
    const QString current = shortVersion.isEmpty() ? QStringLiteral("0.0.0") : shortVersion;
    if (minVersion && !minVersion->isEmpty() && isVersionOutdated(current, *minVersion))
        return VersionStatus::updateRequired;
    if (recommendedVersion && !recommendedVersion->isEmpty() &&
        isVersionOutdated(current, *recommendedVersion))
        return VersionStatus::updateRecommended;
    return VersionStatus::upToDate;
}

QString AppConfig::defaultLanguage() {
    return defaultLanguage(QLocale::system().uiLanguages());
}

QString AppConfig::defaultLanguage(const QStringList& preferredLanguages) {
    if (preferredLanguages.isEmpty())
        return QStringLiteral("en");
    const QString id = normalizedLanguage(preferredLanguages.first());
    if (id.isEmpty())
        return QStringLiteral("en");
    if (isHongKongOrMacauTraditional(id))
        return QStringLiteral("zh-Hant-HK");
    if (isTraditionalChinese(id))
        return QStringLiteral("zh-Hant");
    if (isSimplifiedChinese(id))
        return QStringLiteral("zh-Hans");
    if (isLanguage(id, "ja"))
        return QStringLiteral("ja");
    if (isLanguage(id, "ko"))
        return QStringLiteral("ko");
    return QStringLiteral("en");
}

std::optional<AppConfig::ContextLevel> AppConfig::contextLevelFromRawValue(qint64 rawValue) {
    if (rawValue < 0 || rawValue > 4)
        return std::nullopt;
    return ContextLevel(rawValue);
}

QList<AppConfig::ContextLevel> AppConfig::allContextLevels() {
    return {ContextLevel::off, ContextLevel::metadata, ContextLevel::cursor, ContextLevel::surrounding,
            ContextLevel::fullWindow};
}

} // namespace OrvoKeyboard

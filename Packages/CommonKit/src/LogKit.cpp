#include <CommonKit/BundleInfo.h>
#include <CommonKit/DeveloperFileLogSink.h>
#include <CommonKit/Error.h>
#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/LogRedaction.h>

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

namespace CommonKit {
namespace {

const QString fallbackSubsystem = QStringLiteral("app.orvokeyboard.shared");

// No options: Unicode properties would make every letter a word character for \b, so an identifier
// right after "ü" or "é" would have no boundary and stay in the text. The patterns that must match letters
// of any script name their classes (\p{L} works without the option).
QRegularExpression compile(const QString& pattern) {
    return QRegularExpression(pattern);
}

const QString urlPattern = QStringLiteral(R"(https?://[^\s]+)");
// Letters and digits of any script: user and folder names are often not plain ASCII. Possessive: a segment
// always ends where its run ends (a slash is no segment character), and without a backtracking state kept
// for each segment a path of any number of them is matched, where the engine's stack once ran out past
// about 12,000.
const QString pathPattern = QStringLiteral(R"((?:/[\p{L}\p{M}\p{N}._ -]++){2,}+)");
// Addresses in any script ("müller@firma.de", Cyrillic domains). The boundaries are look-arounds on the
// same classes, since \b between a letter beyond ASCII and an ASCII one would split the address.
const QString emailPattern = QStringLiteral(
    R"((?<![\p{L}\p{M}\p{N}._%+-])[\p{L}\p{M}\p{N}._%+-]+@[\p{L}\p{M}\p{N}.-]+\.[\p{L}\p{M}]{2,}(?![\p{L}\p{M}\p{N}]))");
// Dotted identifiers (host names, reverse-domain names, version tags) in any script ("münchen.example.org"),
// bounded as \b bounds the ASCII form: no letter, digit or underscore of any script on either side.
// A hyphen is no such boundary, so a match may begin after each hyphen of a run the first part takes: once
// a try from the run's first letter failed, every later start in the run fails alike, and (*SKIP) resumes
// the search after the run instead of trying each ("a-a-a-…" would cost the square of its length). The
// parts are possessive: a part always ends where its run ends, and a name of many parts then needs no
// backtracking state for each part.
const QString identifierPattern = QStringLiteral(
    R"((?<![\p{L}\p{M}\p{N}_])\p{L}[\p{L}\p{M}\p{N}_-]*+(*SKIP)(?:\.[\p{L}\p{M}\p{N}_-]++){2,}+(?![\p{L}\p{M}\p{N}_]))");

// The production line's length in code units beside its 256 characters: one character may be a letter
// with any number of marks.
constexpr qsizetype productionMessageCodeUnits = 1024;

const std::vector<LogRedaction>& productionRedactions() {
    static const std::vector<LogRedaction> redactions{
        {compile(urlPattern), QStringLiteral("[redacted_url]")},
        {compile(pathPattern), QStringLiteral("[redacted_path]")},
        {compile(emailPattern), QStringLiteral("[redacted_email]")},
        {compile(QStringLiteral(
             R"(\b[A-Fa-f0-9]{8}-[A-Fa-f0-9]{4}-[A-Fa-f0-9]{4}-[A-Fa-f0-9]{4}-[A-Fa-f0-9]{12}\b)")),
         QStringLiteral("[redacted_id]")},
        {compile(identifierPattern), QStringLiteral("[redacted_identifier]")},
    };
    return redactions;
}

bool containsAny(const QString& text, std::initializer_list<QLatin1String> fragments) {
    for (const QLatin1String fragment : fragments) {
        if (text.contains(fragment))
            return true;
    }
    return false;
}

QString trimmed(const QString& text) {
    return text.trimmed();
}

QString lastPathComponent(const char* fileIdentifier) {
    const std::string_view file(fileIdentifier);
    const auto slash = file.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QString levelMark(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return QString::fromUtf8("\U0001F50D");
    case LogLevel::info:
        return QString::fromUtf8("\u2139\uFE0F");
    case LogLevel::warning:
        return QString::fromUtf8("\u26A0\uFE0F");
    case LogLevel::error:
        return QString::fromUtf8("\u274C");
    }
    return {};
}

UnifiedLog::Type unifiedLogType(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return UnifiedLog::Type::debug;
    case LogLevel::info:
        return UnifiedLog::Type::info;
    case LogLevel::warning:
        return UnifiedLog::Type::defaultType;
    case LogLevel::error:
        return UnifiedLog::Type::error;
    }
    return UnifiedLog::Type::error;
}

} // namespace

LogKit& LogKit::shared() {
    static LogKit instance;
    return instance;
}

LogKit::LogKit()
    : LogKit(UnifiedLog::makeSystemLog()) {}

LogKit::LogKit(std::shared_ptr<UnifiedLog> unifiedLog)
    : m_subsystem(BundleInfo::main().identifier.value_or(fallbackSubsystem))
    , m_unifiedLog(std::move(unifiedLog)) {}

LogKit::~LogKit() {
    if (m_fileLogSink)
        m_fileLogSink->close();
}

void LogKit::setMinimumLevel(LogLevel level) {
    std::lock_guard lock(m_lock);
    m_minimumLevel = level;
}

void LogKit::setPrivacyMode(LogPrivacyMode mode) {
    std::shared_ptr<DeveloperFileLogSink> closing;
    {
        std::lock_guard lock(m_lock);
        m_privacyMode = mode;
        if (mode == LogPrivacyMode::production) {
            if (m_minimumLevel < LogLevel::warning)
                m_minimumLevel = LogLevel::warning;
            closing = std::move(m_fileLogSink);
        }
    }
    if (closing)
        closing->close();
}

void LogKit::setEnabled(bool enabled) {
    std::lock_guard lock(m_lock);
    m_isEnabled = enabled;
}

void LogKit::setDeveloperFileLoggingAuthorized(bool authorized) {
    std::shared_ptr<DeveloperFileLogSink> closing;
    {
        std::lock_guard lock(m_lock);
        m_developerFileLoggingAuthorized = authorized;
        if (!authorized)
            closing = std::move(m_fileLogSink);
    }
    if (closing)
        closing->close();
}

void LogKit::setUnifiedLog(std::shared_ptr<UnifiedLog> unifiedLog) {
    std::lock_guard lock(m_lock);
    m_unifiedLog = std::move(unifiedLog);
}

std::optional<QString> LogKit::enableFileLogging(const QString& directory, const QString& fileName,
                                                 const DeveloperFileLogContext& context) {
    {
        std::lock_guard lock(m_lock);
        if (m_privacyMode == LogPrivacyMode::production || !m_developerFileLoggingAuthorized)
            return std::nullopt;
        if (m_fileLogSink)
            return m_fileLogSink->fileURL();
    }
    const DeveloperFileLogSink::Limits limits{5'242'880, 262'144, 4'096};
    auto sink = DeveloperFileLogSink::create(directory, fileName, context, limits);
    if (!sink)
        return std::nullopt;

    std::optional<QString> result;
    std::shared_ptr<DeveloperFileLogSink> surplus;
    {
        std::lock_guard lock(m_lock);
        if (m_privacyMode == LogPrivacyMode::developer && m_developerFileLoggingAuthorized) {
            if (!m_fileLogSink) {
                m_fileLogSink = sink;
                m_fileLogSequence = 0;
            } else {
                surplus = sink;
            }
            result = m_fileLogSink->fileURL();
        } else {
            surplus = sink;
        }
    }
    if (surplus)
        surplus->close();
    return result;
}

std::optional<QString> LogKit::enableFileLogging() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return std::nullopt;
    const QString directory = QDir(base).filePath(m_subsystem + QStringLiteral("/logs"));
    const DeveloperFileLogContext context{m_subsystem, currentAppVersion(), currentBuildNumber(),
                                          QUuid::createUuid()};
    return enableFileLogging(directory, QStringLiteral("app.log"), context);
}

void LogKit::disableFileLogging() {
    std::shared_ptr<DeveloperFileLogSink> closing;
    {
        std::lock_guard lock(m_lock);
        closing = std::move(m_fileLogSink);
    }
    if (closing)
        closing->close();
}

std::optional<QString> LogKit::getLogFileURL() const {
    std::lock_guard lock(m_lock);
    if (!m_fileLogSink)
        return std::nullopt;
    return m_fileLogSink->fileURL();
}

void LogKit::flushFileLogging() {
    std::shared_ptr<DeveloperFileLogSink> sink;
    {
        std::lock_guard lock(m_lock);
        sink = m_fileLogSink;
    }
    if (sink)
        sink->flush();
}

void LogKit::debug(const QString& message, const LogCategory& category, std::source_location location) {
    log(message, LogLevel::debug, category, location);
}
void LogKit::info(const QString& message, const LogCategory& category, std::source_location location) {
    log(message, LogLevel::info, category, location);
}
void LogKit::warning(const QString& message, const LogCategory& category, std::source_location location) {
    log(message, LogLevel::warning, category, location);
}
void LogKit::error(const QString& message, const LogCategory& category, std::source_location location) {
    log(message, LogLevel::error, category, location);
}
void LogKit::error(const std::exception& error, const LogCategory& category, std::source_location location) {
    log(describeError(error), LogLevel::error, category, location);
}

void LogKit::log(const QString& message, LogLevel level, const LogCategory& category,
                 std::source_location location) {
    std::shared_ptr<DeveloperFileLogSink> sink;
    std::shared_ptr<UnifiedLog> unifiedLog;
    LogPrivacyMode mode;
    DeveloperFileLogEntry fileEntry;
    {
        std::lock_guard lock(m_lock);
        if (!m_isEnabled)
            return;
        LogLevel threshold = m_minimumLevel;
        if (m_privacyMode == LogPrivacyMode::production && threshold < LogLevel::warning)
            threshold = LogLevel::warning;
        if (level < threshold)
            return;
        if (m_fileLogSink) {
            fileEntry.sequence = ++m_fileLogSequence;
            fileEntry.timestamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
            sink = m_fileLogSink;
        }
        mode = m_privacyMode;
        unifiedLog = m_unifiedLog;
    }

    const QString file = lastPathComponent(location.file_name());
    const QString function = functionName(location.function_name());
    const QString line = QString::number(location.line());
    QString text = levelMark(level) + QStringLiteral(" [") + category.name + QStringLiteral("] ");
    if (mode == LogPrivacyMode::production)
        text += sanitizeProductionMessage(message);
    else
        text +=
            file + QLatin1Char(':') + line + QLatin1Char(' ') + function + QStringLiteral(" - ") + message;

    const UnifiedLog::Type type = unifiedLogType(level);
    if (unifiedLog && unifiedLog->isEnabled(type))
        unifiedLog->write(type, m_subsystem, category.name, text);

    if (sink) {
        fileEntry.message = QLatin1Char('[') + logLevelName(level) + QStringLiteral("] [") + category.name +
                            QStringLiteral("] ") + file + QLatin1Char(':') + line + QLatin1Char(' ') +
                            function + QStringLiteral(" - ") + sanitizeDeveloperFileMessage(message);
        sink->append(fileEntry);
    }
}

QString LogKit::sanitizeProductionMessage(const QString& message) {
    const QString lowered = message.toLower();
    if (containsAny(lowered,
                    {QLatin1String("asr"), QLatin1String("refine"), QLatin1String("model"),
                     QLatin1String("provider"), QLatin1String("streaming"), QLatin1String("fallback"),
                     QLatin1String("endpoint"), QLatin1String("bundle id"), QLatin1String("bundle_id"),
                     QLatin1String("transcript"), QLatin1String("selected text"),
                     QLatin1String("dictionary term"), QLatin1String("prompt"), QLatin1String("token"),
                     QLatin1String("bearer")}))
        return QStringLiteral("operation_failed");

    QString result = message;
    for (const LogRedaction& redaction : productionRedactions())
        redaction.apply(result);
    result = trimmed(result);
    if (result.isEmpty())
        return QStringLiteral("operation_failed");
    return leadingGraphemes(result, 256, productionMessageCodeUnits);
}

QString LogKit::sanitizeDeveloperFileMessage(const QString& message) {
    const QString lowered = message.toLower();
    if (containsAny(lowered,
                    {QLatin1String("transcript="), QLatin1String("transcription="),
                     QLatin1String("selectedtext="), QLatin1String("selected text="),
                     QLatin1String("clipboard="), QLatin1String("prompt="), QLatin1String("responsebody="),
                     QLatin1String("response body="), QLatin1String("dictionaryterm="),
                     QLatin1String("dictionary term="), QLatin1String("refined<<<"),
                     QLatin1String("final<<<"), QLatin1String("added dictionary entry:"),
                     QLatin1String("json decode failed:"), QLatin1String("transcriptioncomplete(text:"),
                     QLatin1String("refinementcomplete(text:"), QLatin1String("refinecompleted(text:")}))
        return QStringLiteral("content_redacted");

    static const LogRedaction url{compile(urlPattern), QStringLiteral("[redacted_url]")};
    static const LogRedaction path{compile(pathPattern), QStringLiteral("[redacted_path]")};
    static const LogRedaction email{compile(emailPattern), QStringLiteral("[redacted_email]")};
    static const LogRedaction jwt{
        compile(QStringLiteral(R"(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\b)")),
        QStringLiteral("[redacted_token]")};
    // The same credential as a JSON member, its value quoted; possessive, so that a long value keeps no
    // backtracking state for each of its characters.
    static const LogRedaction quotedCredential{
        compile(QStringLiteral(
            R"re((?i)"(bearer|authorization|accessToken|refreshToken|apiKey|secret)"\s*:\s*"(?:[^"\\]++|\\.)*+")re")),
        QStringLiteral("\"\\1\":\"[redacted]\"")};
    static const LogRedaction credential{
        compile(QStringLiteral(
            R"((?i)\b(bearer|authorization|accessToken|refreshToken|apiKey|secret)\s*[:=]\s*(?:(?:bearer|basic)\s+)?[^\s,;]+)")),
        QStringLiteral("\\1=[redacted]")};
    // A bearer token after its scheme word, as in an "Authorization" header value.
    static const LogRedaction schemeCredential{
        compile(QStringLiteral(R"((?i)\b(bearer)\s+(?!\[redacted)[^\s,;]+)")),
        QStringLiteral("\\1 [redacted]")};
    static const LogRedaction accountIdentifier{
        compile(QStringLiteral(
            R"((?i)\b(accountId|userId|deviceId|authId|appleUserId|installationId)\s*[:=]\s*[^\s,;]+)")),
        QStringLiteral("\\1=[redacted_id]")};

    QString result = message;
    if (lowered.contains(QLatin1String("http://")) || lowered.contains(QLatin1String("https://")))
        url.apply(result);
    if (result.contains(QLatin1Char('/')))
        path.apply(result);
    if (result.contains(QLatin1Char('@')))
        email.apply(result);
    if (result.contains(QLatin1String("eyJ")))
        jwt.apply(result);
    if (containsAny(lowered,
                    {QLatin1String("bearer"), QLatin1String("authorization"), QLatin1String("accesstoken"),
                     QLatin1String("refreshtoken"), QLatin1String("apikey"), QLatin1String("secret")})) {
        quotedCredential.apply(result);
        credential.apply(result);
        schemeCredential.apply(result);
    }
    if (containsAny(lowered,
                    {QLatin1String("accountid"), QLatin1String("userid"), QLatin1String("deviceid"),
                     QLatin1String("authid"), QLatin1String("appleuserid"), QLatin1String("installationid")}))
        accountIdentifier.apply(result);
    return trimmed(result);
}

QString LogKit::functionName(std::string_view signature) {
    // Clang writes "<return type> <scopes>::<name>(<parameters>) <qualifiers>", with scopes such as
    // "(anonymous namespace)" or "(anonymous class)" for a lambda; a lambda reports its enclosing function.
    QString name;
    std::size_t index = 0;
    int templateDepth = 0;
    const auto startsWith = [&](std::string_view prefix) {
        return signature.substr(index).starts_with(prefix);
    };
    while (index < signature.size()) {
        const char c = signature[index];
        if (c == '(' && (startsWith("(anonymous ") || startsWith("(lambda"))) {
            const std::size_t close = signature.find(')', index);
            if (close == std::string_view::npos)
                break;
            index = close + 1;
            if (startsWith("::"))
                index += 2;
            continue;
        }
        const bool wordStart =
            index == 0 ||
            !(std::isalnum(static_cast<unsigned char>(signature[index - 1])) || signature[index - 1] == '_');
        if (wordStart && startsWith("operator") && index + 8 < signature.size() &&
            !(std::isalnum(static_cast<unsigned char>(signature[index + 8])) ||
              signature[index + 8] == '_')) {
            // The operator's own symbol may hold "(", "<" or a space ("operator()", "operator new").
            std::size_t end = index + 8;
            if (signature.substr(end).starts_with("()"))
                end += 2;
            else
                end = std::min(signature.find('(', end), signature.size());
            name += QString::fromUtf8(signature.data() + index, static_cast<qsizetype>(end - index));
            index = end;
            continue;
        }
        if (c == '<')
            ++templateDepth;
        else if (c == '>')
            --templateDepth;
        else if (templateDepth == 0 && c == '(') {
            // A declarator such as "void (*Owner::handler(int))(int)" opens before the name.
            if (name.isEmpty()) {
                ++index;
                continue;
            }
            break;
        } else if (templateDepth == 0 && c == ' ') {
            // What came before was the return type or a specifier such as "static".
            name.clear();
            ++index;
            continue;
        }
        name += QLatin1Char(c);
        ++index;
    }
    while (name.startsWith(QLatin1Char('*')) || name.startsWith(QLatin1Char('&')))
        name.remove(0, 1);
    return name;
}

QString LogKit::currentAppVersion() {
    const QString version = BundleInfo::main().shortVersion;
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

QString LogKit::currentBuildNumber() {
    const QString build = BundleInfo::main().buildNumber;
    return build.isEmpty() ? QStringLiteral("unknown") : build;
}

void logDebug(const QString& message, const LogCategory& category, std::source_location location) {
    LogKit::shared().log(message, LogLevel::debug, category, location);
}
void logInfo(const QString& message, const LogCategory& category, std::source_location location) {
    LogKit::shared().log(message, LogLevel::info, category, location);
}
void logWarning(const QString& message, const LogCategory& category, std::source_location location) {
    LogKit::shared().log(message, LogLevel::warning, category, location);
}
void logError(const QString& message, const LogCategory& category, std::source_location location) {
    LogKit::shared().log(message, LogLevel::error, category, location);
}
void logError(const std::exception& error, const LogCategory& category, std::source_location location) {
    LogKit::shared().error(error, category, location);
}

QString describeError(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->errorDescription();
    return QString::fromUtf8(error.what());
}

QString describeError(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return describeError(thrown);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace CommonKit

#pragma once

#include <CommonKit/LogCategory.h>
#include <CommonKit/LogLevel.h>
#include <CommonKit/LogPrivacyMode.h>
#include <CommonKit/UnifiedLog.h>

#include <QString>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string_view>

namespace CommonKit {

// Declared only: nearly every source includes this header, and the sink brings in the thread headers.
class DeveloperFileLogSink;
struct DeveloperFileLogContext;

// The one logging facility of both programs. Filters by level, writes one line per message to the system
// log and, in developer mode with an authorised developer log file, a sanitised copy to that file. In
// production mode only warnings and errors are logged, without source locations and redacted.
// Every operation is safe from any thread and never fails.
class LogKit {
public:
    static LogKit& shared();

    LogKit();
    explicit LogKit(std::shared_ptr<UnifiedLog> unifiedLog);
    ~LogKit();
    LogKit(const LogKit&) = delete;
    LogKit& operator=(const LogKit&) = delete;

    QString subsystem() const { return m_subsystem; }

    void setMinimumLevel(LogLevel level);
    // Production also raises the minimum level to warning and closes the developer log file.
    void setPrivacyMode(LogPrivacyMode mode);
    void setEnabled(bool enabled);
    void setDeveloperFileLoggingAuthorized(bool authorized);
    // Replaces the system log (journald or standard error) the entries go to.
    void setUnifiedLog(std::shared_ptr<UnifiedLog> unifiedLog);

    // The path of the developer log file, or nothing when refused (production, not authorised) or failed.
    std::optional<QString> enableFileLogging(const QString& directory, const QString& fileName,
                                             const DeveloperFileLogContext& context);
    // The same in "<data folder>/<subsystem>/logs/app.log".
    std::optional<QString> enableFileLogging();
    void disableFileLogging();
    std::optional<QString> getLogFileURL() const;
    void flushFileLogging();

    void debug(const QString& message, const LogCategory& category,
               std::source_location location = std::source_location::current());
    void info(const QString& message, const LogCategory& category,
              std::source_location location = std::source_location::current());
    void warning(const QString& message, const LogCategory& category,
                 std::source_location location = std::source_location::current());
    void error(const QString& message, const LogCategory& category,
               std::source_location location = std::source_location::current());
    // Logs the error's description at level error.
    void error(const std::exception& error, const LogCategory& category,
               std::source_location location = std::source_location::current());

    void log(const QString& message, LogLevel level, const LogCategory& category,
             std::source_location location);

    static QString sanitizeProductionMessage(const QString& message);
    static QString sanitizeDeveloperFileMessage(const QString& message);
    // The qualified name of the function a signature from std::source_location names, without return type,
    // parameters and anonymous scopes: "void (anonymous namespace)::Owner::run(int) const" -> "Owner::run".
    static QString functionName(std::string_view signature);

private:
    static QString currentAppVersion();
    static QString currentBuildNumber();

    const QString m_subsystem;
    mutable std::mutex m_lock;
    LogLevel m_minimumLevel = LogLevel::debug;
    LogPrivacyMode m_privacyMode = LogPrivacyMode::developer;
    bool m_isEnabled = true;
    bool m_developerFileLoggingAuthorized = false;
    std::shared_ptr<DeveloperFileLogSink> m_fileLogSink;
    quint64 m_fileLogSequence = 0;
    std::shared_ptr<UnifiedLog> m_unifiedLog;
};

// The functions every component logs through, with its own category.
void logDebug(const QString& message, const LogCategory& category,
              std::source_location location = std::source_location::current());
void logInfo(const QString& message, const LogCategory& category,
             std::source_location location = std::source_location::current());
void logWarning(const QString& message, const LogCategory& category,
                std::source_location location = std::source_location::current());
void logError(const QString& message, const LogCategory& category,
              std::source_location location = std::source_location::current());
void logError(const std::exception& error, const LogCategory& category,
              std::source_location location = std::source_location::current());

// The user-facing description of an error: a component error's own text, or what() of another.
QString describeError(const std::exception& error);
// The same for an error held by pointer (a cause a component error wraps); empty for no error.
QString describeError(const std::exception_ptr& error);

} // namespace CommonKit

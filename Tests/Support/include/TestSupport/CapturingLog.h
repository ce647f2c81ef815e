#pragma once

#include <CommonKit/LogKit.h>
#include <CommonKit/UnifiedLog.h>

#include <QStringList>

#include <memory>
#include <mutex>

namespace TestSupport {

// The lines the shared LogKit writes while one of these is installed (from any thread), at every level.
// Puts the system log back on destruction.
class CapturingLog : public CommonKit::UnifiedLog {
public:
    static std::shared_ptr<CapturingLog> install() {
        auto log = std::shared_ptr<CapturingLog>(new CapturingLog);
        CommonKit::LogKit::shared().setMinimumLevel(CommonKit::LogLevel::debug);
        CommonKit::LogKit::shared().setUnifiedLog(log);
        return log;
    }
    static void uninstall() {
        CommonKit::LogKit::shared().setUnifiedLog(CommonKit::UnifiedLog::makeSystemLog());
    }

    bool isEnabled(Type) const override { return true; }
    void write(Type type, const QString&, const QString&, const QString& line) override {
        std::lock_guard guard(m_lock);
        m_lines.append(line);
        m_types.append(type);
    }

    // How many lines end with `message` (the developer format puts the source location before it).
    qsizetype count(const QString& message) const {
        return countWhere([&](const QString& line) { return line.endsWith(message); });
    }
    bool contains(const QString& message) const { return count(message) > 0; }
    // How many lines hold `text` anywhere, for messages that end in a system's own wording.
    qsizetype countContaining(const QString& text) const {
        return countWhere([&](const QString& line) { return line.contains(text); });
    }

    // How many lines of `type` hold `text` (every line of it with no text).
    qsizetype countAt(Type type, const QString& text = {}) const {
        std::lock_guard guard(m_lock);
        qsizetype found = 0;
        for (qsizetype index = 0; index < m_lines.size(); ++index)
            found += m_types.at(index) == type && m_lines.at(index).contains(text) ? 1 : 0;
        return found;
    }

private:
    CapturingLog() = default;

    template <typename Predicate>
    qsizetype countWhere(Predicate matches) const {
        std::lock_guard guard(m_lock);
        qsizetype found = 0;
        for (const QString& line : m_lines)
            found += matches(line) ? 1 : 0;
        return found;
    }
    mutable std::mutex m_lock;
    QStringList m_lines;
    QList<Type> m_types;
};

} // namespace TestSupport

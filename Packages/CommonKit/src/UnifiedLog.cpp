#include <CommonKit/UnifiedLog.h>

#include <QByteArray>
#include <QFileInfo>

#include <cstdio>
#include <syslog.h>
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace CommonKit {
namespace {

int priorityOf(UnifiedLog::Type type) {
    switch (type) {
    case UnifiedLog::Type::debug:
        return LOG_DEBUG;
    case UnifiedLog::Type::info:
        return LOG_INFO;
    case UnifiedLog::Type::defaultType:
        return LOG_WARNING;
    case UnifiedLog::Type::error:
        return LOG_ERR;
    }
    return LOG_ERR;
}

class JournalLog final : public UnifiedLog {
public:
    bool isEnabled(Type) const override { return true; }
    void write(Type type, const QString& subsystem, const QString& category, const QString& line) override {
        const QByteArray message = line.toUtf8();
        const QByteArray subsystemBytes = subsystem.toUtf8();
        const QByteArray categoryBytes = category.toUtf8();
        sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", priorityOf(type),
                        "SYSLOG_IDENTIFIER=%s", subsystemBytes.constData(), "ORVO_CATEGORY=%s",
                        categoryBytes.constData(), nullptr);
    }
};

class StandardErrorLog final : public UnifiedLog {
public:
    bool isEnabled(Type) const override { return true; }
    void write(Type, const QString& subsystem, const QString&, const QString& line) override {
        const QByteArray text = subsystem.toUtf8() + ": " + line.toUtf8() + '\n';
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    }
};

} // namespace

std::shared_ptr<UnifiedLog> UnifiedLog::makeSystemLog() {
    if (QFileInfo::exists(QStringLiteral("/run/systemd/journal/socket")))
        return std::make_shared<JournalLog>();
    return std::make_shared<StandardErrorLog>();
}

} // namespace CommonKit

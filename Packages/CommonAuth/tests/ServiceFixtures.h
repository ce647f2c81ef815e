#pragma once

#include <CommonAuth/TokenProvider.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/UnifiedLog.h>
#include <CommonSettings/UserDefaults.h>
#include <TestSupport/TestServices.h>

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <memory>

// Every line the clients log while it exists, at every level, for checks that nothing secret is written.
class LogWatch : public CommonKit::UnifiedLog {
public:
    static std::shared_ptr<LogWatch> install() {
        auto watch = std::make_shared<LogWatch>();
        CommonKit::LogKit::shared().setUnifiedLog(watch);
        CommonKit::LogKit::shared().setEnabled(true);
        CommonKit::LogKit::shared().setMinimumLevel(CommonKit::LogLevel::debug);
        return watch;
    }

    bool isEnabled(Type) const override { return true; }
    void write(Type, const QString&, const QString& category, const QString& line) override {
        lines.append(category + QLatin1Char(' ') + line);
    }

    // The lines holding any of `secrets`.
    QStringList linesHolding(const QStringList& secrets) const {
        QStringList found;
        for (const auto& line : lines) {
            for (const auto& secret : secrets) {
                if (!secret.isEmpty() && line.contains(secret))
                    found.append(line);
            }
        }
        return found;
    }
    bool saw(const QString& fragment) const {
        for (const auto& line : lines) {
            if (line.contains(fragment))
                return true;
        }
        return false;
    }
    int count(const QString& fragment) const {
        int n = 0;
        for (const auto& line : lines)
            n += line.contains(fragment) ? 1 : 0;
        return n;
    }

    QStringList lines;
};

// A token provider that counts its calls and hands out a fixed token.
struct CountingTokens {
    QString token = QStringLiteral("token-") + QUuid::createUuid().toString(QUuid::Id128);
    int calls = 0;

    CommonAuth::TokenProvider provider() {
        return [this]() -> QCoro::Task<QString> {
            ++calls;
            co_return QString(token);
        };
    }
};

// A clock the test moves.
struct ManualClock {
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    std::function<QDateTime()> function() {
        return [this] { return now; };
    }
    void advance(double seconds) { now = now.addMSecs(qint64(seconds * 1000)); }
    qint64 unixSeconds() const { return now.toSecsSinceEpoch(); }
};

// A defaults file of the test's own.
inline std::unique_ptr<CommonSettings::UserDefaults> scratchDefaults(const QString& name) {
    return std::make_unique<CommonSettings::UserDefaults>(TestSupport::scratchPath(name) +
                                                          QStringLiteral("/defaults.conf"));
}

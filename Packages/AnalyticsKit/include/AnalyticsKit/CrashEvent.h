#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace AnalyticsKit {

// One crash or error report of the crash-report client: what the before-send hook sees and may change,
// and what is kept on disk and sent.
struct CrashEvent {
    enum class Level { debug, info, warning, error, fatal };

    struct Frame {
        std::optional<QString> function;
        std::optional<QString> module;
        std::optional<quint64> moduleOffset;
        std::optional<quint64> instructionAddress;
        std::optional<bool> inApp;

        friend bool operator==(const Frame&, const Frame&) = default;
    };

    struct Exception {
        QString type;
        std::optional<QString> value;
        // Absent when nothing is known of the stack.
        std::optional<QList<Frame>> stackTrace;

        friend bool operator==(const Exception&, const Exception&) = default;
    };

    struct Thread {
        std::optional<quint64> id;
        bool crashed = false;
        std::optional<QList<Frame>> stackTrace;

        friend bool operator==(const Thread&, const Thread&) = default;
    };

    struct Breadcrumb {
        QDateTime timestamp;
        QString category;
        std::optional<QString> message;
        Level level = Level::info;
        std::optional<QVariantMap> data;

        friend bool operator==(const Breadcrumb&, const Breadcrumb&) = default;
    };

    struct User {
        std::optional<QString> id;
        QVariantMap data;

        friend bool operator==(const User&, const User&) = default;
    };

    QString eventId;
    QDateTime timestamp;
    Level level = Level::error;
    std::optional<QString> message;
    std::optional<QString> serverName;
    std::optional<User> user;
    std::optional<QMap<QString, QString>> tags;
    std::optional<QVariantMap> extras;
    std::optional<QStringList> fingerprint;
    QList<Exception> exceptions;
    QList<Thread> threads;
    QList<Breadcrumb> breadcrumbs;
    QString release;
    QString environment;
    QString dist;

    friend bool operator==(const CrashEvent&, const CrashEvent&) = default;
};

} // namespace AnalyticsKit

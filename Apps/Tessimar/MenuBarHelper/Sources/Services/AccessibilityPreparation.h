#pragma once

#include <QCoroTask>
#include <QString>

#include <Models/FrontmostApplication.h>
#include <chrono>
#include <mutex>
#include <optional>

namespace OrvoKeyboardHelper {

class AccessibilityService;

// Before the focused element of the front application is read or written, makes sure the desktop's
// accessibility flag is on (applications expose their trees only then) and gives a newly prepared
// application 30 ms. Once per front process: the process prepared last is remembered.
class AccessibilityPreparation {
public:
    static constexpr std::chrono::milliseconds settleTime{30};

    // `ownBundleIdentifier`: this program's, which is never prepared.
    AccessibilityPreparation(AccessibilityService& service, QString ownBundleIdentifier);

    // Main thread; awaits the service's thread.
    QCoro::Task<> prepareAccessibilityForFrontmostApp(std::optional<FrontmostApplication> front);
    // On the service's thread; may sleep it for the settle time.
    void prepareAccessibilityForFrontmostAppBlocking(const std::optional<FrontmostApplication>& front);

    qint64 lastPreparedPID() const;

private:
    // On the service's thread: the application when it has just been prepared.
    std::optional<FrontmostApplication> prepareIfNeeded(const std::optional<FrontmostApplication>& front);
    static void logPrepared(const FrontmostApplication& application);

    AccessibilityService& m_service;
    QString m_ownBundleIdentifier;
    mutable std::mutex m_lastPreparedPIDLock;
    qint64 m_lastPreparedPID = 0;
};

} // namespace OrvoKeyboardHelper

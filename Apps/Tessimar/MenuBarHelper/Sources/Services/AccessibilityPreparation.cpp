#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>

#include <QThread>

#include <Services/AccessibilityPreparation.h>
#include <Services/AccessibilityService.h>

namespace OrvoKeyboardHelper {
namespace {

const CommonKit::LogCategory accessibilityPreparationLog{QStringLiteral("AXPrepare")};

} // namespace

AccessibilityPreparation::AccessibilityPreparation(AccessibilityService& service, QString ownBundleIdentifier)
    : m_service(service)
    , m_ownBundleIdentifier(std::move(ownBundleIdentifier)) {}

qint64 AccessibilityPreparation::lastPreparedPID() const {
    std::lock_guard guard(m_lastPreparedPIDLock);
    return m_lastPreparedPID;
}

std::optional<FrontmostApplication>
AccessibilityPreparation::prepareIfNeeded(const std::optional<FrontmostApplication>& front) {
    if (!m_service.isTrusted() || !front || front->bundleIdentifier == m_ownBundleIdentifier)
        return std::nullopt;
    {
        std::lock_guard guard(m_lastPreparedPIDLock);
        if (m_lastPreparedPID == front->processIdentifier)
            return std::nullopt;
    }
    m_service.setMessagingTimeout(std::chrono::milliseconds(1500));
    m_service.enableAccessibility();
    std::lock_guard guard(m_lastPreparedPIDLock);
    m_lastPreparedPID = front->processIdentifier;
    return front;
}

void AccessibilityPreparation::logPrepared(const FrontmostApplication& application) {
    CommonKit::logDebug(
        QStringLiteral("AXEnhancedUserInterface set for %1 (pid %2)")
            .arg(application.localizedName.isEmpty() ? QStringLiteral("?") : application.localizedName)
            .arg(application.processIdentifier),
        accessibilityPreparationLog);
}

QCoro::Task<>
AccessibilityPreparation::prepareAccessibilityForFrontmostApp(std::optional<FrontmostApplication> front) {
    const std::optional<FrontmostApplication> prepared =
        co_await m_service.run([this, front] { return prepareIfNeeded(front); });
    if (!prepared)
        co_return;
    co_await CommonKit::sleepFor(settleTime);
    logPrepared(*prepared);
}

void AccessibilityPreparation::prepareAccessibilityForFrontmostAppBlocking(
    const std::optional<FrontmostApplication>& front) {
    if (const std::optional<FrontmostApplication> prepared = prepareIfNeeded(front)) {
        QThread::usleep(30000);
        logPrepared(*prepared);
    }
}

} // namespace OrvoKeyboardHelper

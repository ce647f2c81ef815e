#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>

#include <QGuiApplication>
#include <QThread>

#include <Platform/Atspi/AtspiAccessibilityService.h>
#include <Platform/Atspi/AtspiPrepare.h>
#include <Services/AccessibilityService.h>

namespace OrvoKeyboardHelper {
namespace {

const CommonKit::LogCategory category{QStringLiteral("AXPrepare")};

} // namespace

AtspiPrepare::AtspiPrepare(AccessibilityService& service, QString ownBundleIdentifier)
    : m_service(service)
    , m_ownBundleIdentifier(std::move(ownBundleIdentifier)) {}

AtspiPrepare& AtspiPrepare::shared() {
    static AtspiPrepare prepare(AtspiAccessibilityService::shared(), QGuiApplication::desktopFileName());
    return prepare;
}

qint64 AtspiPrepare::lastPreparedPID() const {
    std::lock_guard guard(m_lastPreparedPIDLock);
    return m_lastPreparedPID;
}

std::optional<FrontmostApplication>
AtspiPrepare::prepareIfNeeded(const std::optional<FrontmostApplication>& front) {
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

void AtspiPrepare::logPrepared(const FrontmostApplication& application) {
    CommonKit::logDebug(
        QStringLiteral("AXEnhancedUserInterface set for %1 (pid %2)")
            .arg(application.localizedName.isEmpty() ? QStringLiteral("?") : application.localizedName)
            .arg(application.processIdentifier),
        category);
}

QCoro::Task<> AtspiPrepare::prepareAccessibilityForFrontmostApp(std::optional<FrontmostApplication> front) {
    const std::optional<FrontmostApplication> prepared =
        co_await m_service.run([this, front] { return prepareIfNeeded(front); });
    if (!prepared)
        co_return;
    co_await CommonKit::sleepFor(settleTime);
    logPrepared(*prepared);
}

void AtspiPrepare::prepareAccessibilityForFrontmostAppBlocking(
    const std::optional<FrontmostApplication>& front) {
    if (const std::optional<FrontmostApplication> prepared = prepareIfNeeded(front)) {
        QThread::usleep(30000);
        logPrepared(*prepared);
    }
}

} // namespace OrvoKeyboardHelper

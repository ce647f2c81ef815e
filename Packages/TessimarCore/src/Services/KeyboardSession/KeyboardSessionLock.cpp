#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>

#include <cstring>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory keyboardSessionLockLog{QStringLiteral("ContinuousDictationStore")};

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

KeyboardSessionLock::KeyboardSessionLock(const QString& name, const std::optional<QString>& lockFile,
                                         std::shared_ptr<CommonSettings::UserDefaults> defaults)
    : m_name(name)
    , m_defaults(std::move(defaults)) {
    if (!lockFile) {
        CommonKit::logError(QStringLiteral("Cannot create %1 lock: App Group container not found").arg(name),
                            keyboardSessionLockLog);
        return;
    }
    // Opening (and creating, 0600) the file once here is what makes the lock usable; a lock the other
    // process holds right now still counts as opened.
    try {
        CommonKit::FileLock::acquire(*lockFile, CommonKit::FileLock::Wait::nonBlocking);
        m_lockFile = lockFile;
    } catch (const CommonKit::FileLockError& error) {
        if (error.code() == CommonKit::FileLockError::Code::lockFailed)
            m_lockFile = lockFile;
        else
            CommonKit::logError(
                QStringLiteral("Cannot open %1 lock: %2").arg(name, systemText(error.systemError())),
                keyboardSessionLockLog);
    }
}

std::optional<CommonKit::FileLock>
KeyboardSessionLock::acquireFile(CaptureControlLockAcquisition acquisition) {
    if (!m_lockFile)
        return std::nullopt;
    try {
        return CommonKit::FileLock::acquire(*m_lockFile,
                                            acquisition == CaptureControlLockAcquisition::blocking
                                                ? CommonKit::FileLock::Wait::blocking
                                                : CommonKit::FileLock::Wait::nonBlocking);
    } catch (const CommonKit::FileLockError& error) {
        CommonKit::logError(
            QStringLiteral("Cannot acquire %1 lock: %2").arg(m_name, systemText(error.systemError())),
            keyboardSessionLockLog);
        return std::nullopt;
    }
}

void KeyboardSessionLock::synchronizeDefaults() {
    m_defaults->synchronize();
}

} // namespace TessimarCore

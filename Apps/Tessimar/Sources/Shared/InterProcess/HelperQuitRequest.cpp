#include <Shared/InterProcess/HelperQuitRequest.h>

namespace OrvoKeyboard::HelperQuitRequest {

bool record(const std::shared_ptr<CommonSettings::UserDefaults>& defaults, qint64 processIdentifier) {
    if (!defaults)
        return false;
    defaults->set(processIdentifier, key);
    return defaults->synchronize();
}

bool take(const std::shared_ptr<CommonSettings::UserDefaults>& defaults, qint64 processIdentifier) {
    if (!defaults)
        return false;
    // The helper wrote it a moment ago, from another process.
    defaults->synchronize();
    if (!defaults->contains(key) || defaults->integer(key) != processIdentifier)
        return false;
    defaults->removeObject(key);
    defaults->synchronize();
    return true;
}

void discard(const std::shared_ptr<CommonSettings::UserDefaults>& defaults) {
    if (defaults && defaults->contains(key))
        defaults->removeObject(key);
}

void discardUnlessRunning(const std::shared_ptr<CommonSettings::UserDefaults>& defaults,
                          const QList<qint64>& running) {
    if (!defaults)
        return;
    defaults->synchronize();
    if (!defaults->contains(key) || running.contains(defaults->integer(key)))
        return;
    defaults->removeObject(key);
    defaults->synchronize();
}

} // namespace OrvoKeyboard::HelperQuitRequest

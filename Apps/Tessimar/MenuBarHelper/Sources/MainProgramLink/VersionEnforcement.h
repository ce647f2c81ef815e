#pragma once

#include <TessimarCore/Models/AlertContent.h>

#include <QMetaObject>
#include <QObject>

#include <functional>

namespace TessimarCore {
class AlertManager;
class AppStateMachine;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

class OverlayPresenter;

// Blocks the helper behind the update-required popup while the running version is below the minimum the
// feature flags name, stopping a dictation in progress; lifts the block when the flags drop. The popup's
// button opens the download page and keeps the blocker up. Main thread.
class VersionEnforcement final : public QObject {
    Q_OBJECT

public:
    // `giveUpCapture` ends the capture of a dictation the block stops, before the machine is failed.
    VersionEnforcement(OverlayPresenter& overlay, TessimarCore::AppStateMachine& machine,
                       TessimarCore::AlertManager* alertManager, std::function<void()> giveUpCapture,
                       QObject* parent = nullptr);

    // The update-required popup: its own title and body keys, and the button of the update-required kind.
    static TessimarCore::AlertContent versionBlockerAlert();

    // Reads the feature flags and blocks or lifts the block.
    void checkVersionEnforcement();
    bool isVersionBlocked() const { return m_isVersionBlocked; }
    // Notifies only on a change.
    void setIsVersionBlocked(bool value);

Q_SIGNALS:
    void isVersionBlockedChanged();

private:
    void showVersionBlockerOverlay();
    // The blocker's button: opens the download page and keeps the blocker up.
    void handleVersionUpdateAction();

    OverlayPresenter& m_overlay;
    TessimarCore::AppStateMachine& m_machine;
    TessimarCore::AlertManager* m_alertManager;
    std::function<void()> m_giveUpCapture;
    bool m_isVersionBlocked = false;
    QMetaObject::Connection m_versionUpdateActionConnection;
};

} // namespace OrvoKeyboardHelper

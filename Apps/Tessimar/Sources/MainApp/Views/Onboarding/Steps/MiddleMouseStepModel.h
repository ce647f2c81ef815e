#pragma once

#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QObject>
#include <QPointer>
#include <QString>

namespace OrvoKeyboard {

class InterProcessChannel;
class OnboardingPermissions;

// The onboarding's middle-mouse step: one switch for hands-free dictation with the middle mouse button
// (the configuration's `middleMouseHandsFreeEnabled`), usable only while hands-free mode is on and the
// accessibility permission is granted. A change reads the stored configuration afresh, sets that one
// field, stores it and tells the helper to reload; the step's copy is read again when it appears and
// whenever the program becomes active. Main thread only.
class MiddleMouseStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool middleMouseEnabled READ middleMouseEnabled WRITE setMiddleMouseEnabled NOTIFY changed)
    Q_PROPERTY(bool handsFreeEnabled READ handsFreeEnabled NOTIFY changed)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY changed)
    Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)

public:
    struct Collaborators {
        // The suite of the configuration; default AppConfig::appGroupId().
        QString suiteName;
        // Where the reload command goes; none: nowhere.
        InterProcessChannel* channel = nullptr;
    };

    // The accessibility state and its request are the onboarding's.
    MiddleMouseStepModel(Collaborators collaborators, OnboardingPermissions& permissions,
                         QObject* parent = nullptr);

    bool middleMouseEnabled() const { return m_shortcutConfig.middleMouseHandsFreeEnabled; }
    void setMiddleMouseEnabled(bool enabled);
    bool handsFreeEnabled() const { return m_shortcutConfig.handsFreeEnabled; }
    bool accessibilityGranted() const;
    bool switchEnabled() const { return handsFreeEnabled() && accessibilityGranted(); }
    const TessimarCore::ShortcutConfiguration& shortcutConfig() const { return m_shortcutConfig; }

    Q_INVOKABLE void appeared();
    Q_INVOKABLE void requestAccessibility();
    // The program became active (followed from the desktop by default): the configuration is read again.
    void applicationDidBecomeActive();

Q_SIGNALS:
    void changed();

private:
    void reload();

    QString m_suiteName;
    QPointer<InterProcessChannel> m_channel;
    QPointer<OnboardingPermissions> m_permissions;
    TessimarCore::ShortcutConfiguration m_shortcutConfig;
};

} // namespace OrvoKeyboard

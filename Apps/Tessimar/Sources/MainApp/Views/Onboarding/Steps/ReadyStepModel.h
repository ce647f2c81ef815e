#pragma once

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace OrvoKeyboard {

// The onboarding's last screen: the description naming the voice-input trigger as stored when the step
// appeared, the four tips in their order, and the names of the programs it works in, revealed one after
// another (the last two follow the interface language: Chinese names two programs common there). It
// writes nothing. Main thread only.
class ReadyStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString voiceInputShortcutName READ voiceInputShortcutName CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QStringList tips READ tips CONSTANT)
    // Read afresh at each use: a change of the interface language shows the next time the step is shown.
    Q_PROPERTY(QStringList appNames READ appNames CONSTANT)
    // The delay of each name's reveal, in milliseconds.
    Q_PROPERTY(QList<int> revealDelays READ revealDelays CONSTANT)

public:
    static inline const QStringList tipKeys{
        QStringLiteral("onboarding.ready.tip1"), QStringLiteral("onboarding.ready.tip2"),
        QStringLiteral("onboarding.ready.tip4"), QStringLiteral("onboarding.ready.tip3")};
    static constexpr int revealDuration = 350;

    struct Collaborators {
        // The suite of the configuration; default AppConfig::appGroupId().
        QString suiteName;
        // The shared defaults holding "selectedLanguage"; default AppConfig::sharedDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> sharedDefaults;
    };

    explicit ReadyStepModel(Collaborators collaborators, QObject* parent = nullptr);

    // The display text of the first voice-input shortcut; "Right Ctrl" when there is none.
    QString voiceInputShortcutName() const;
    QString description() const;
    QStringList tips() const;
    // The localisation keys of the program names in display order.
    QStringList appKeys() const;
    QStringList appNames() const;
    QList<int> revealDelays() const;

private:
    TessimarCore::ShortcutConfiguration m_shortcutConfig;
    std::shared_ptr<CommonSettings::UserDefaults> m_sharedDefaults;
};

} // namespace OrvoKeyboard

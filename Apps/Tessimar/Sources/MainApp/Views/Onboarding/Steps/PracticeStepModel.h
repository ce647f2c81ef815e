#pragma once

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <MainApp/Views/Onboarding/Steps/PracticeScreen.h>
#include <memory>

namespace OrvoKeyboard {

class InterProcessChannel;

// One practice screen of the onboarding (its PracticeScreen says which): the user dictates into the mock
// window's field through the running helper, and Continue waits for the helper's "transcriptionComplete",
// whatever it carries; typing into the field enables nothing. The listener is this model's while the
// screen is shown, so a message after the screen has gone reaches nobody. The texts name the triggers as
// the stored configuration held them when the screen was made. The translate screen also offers the
// translation's target language, written to the shared defaults at once. Main thread only.
class PracticeStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasCompletedAction READ hasCompletedAction NOTIFY completedChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString trySaying READ trySaying CONSTANT)
    Q_PROPERTY(QString sample READ sample CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(int windowWidth READ windowWidth CONSTANT)
    Q_PROPERTY(int windowHeight READ windowHeight CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    Q_PROPERTY(int minimumLines READ minimumLines CONSTANT)
    Q_PROPERTY(bool selectAllOnFocus READ selectAllOnFocus CONSTANT)
    Q_PROPERTY(QString initialText READ initialText CONSTANT)
    Q_PROPERTY(QStringList steps READ steps CONSTANT)
    // The mock window's own texts, in the screen's order.
    Q_PROPERTY(QStringList extras READ extras CONSTANT)
    Q_PROPERTY(QString voiceInputShortcutName READ voiceInputShortcutName CONSTANT)
    Q_PROPERTY(QString translationShortcutName READ translationShortcutName CONSTANT)
    // The list screen's status line: waiting with the trigger's name, or completed.
    Q_PROPERTY(QString statusText READ statusText NOTIFY completedChanged)
    // The translation targets offered ({"id", "name"}), without the automatic one.
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    // The stored target, or the smart default (not written) when none is stored.
    Q_PROPERTY(QString targetLanguage READ targetLanguage NOTIFY targetLanguageChanged)
    // The offered entry of the target; -1 when it names none of them.
    Q_PROPERTY(int targetLanguageIndex READ targetLanguageIndex NOTIFY targetLanguageChanged)

public:
    static inline const QString completionLogLine =
        QStringLiteral("Transcription completed, enabling continue button");

    struct Collaborators {
        // The channel the helper's messages come on; none: nothing completes the screen.
        InterProcessChannel* channel = nullptr;
        // The suite of the shortcut configuration; default AppConfig::appGroupId().
        QString suiteName;
        // The shared defaults holding the translation target; default AppConfig::sharedDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> sharedDefaults;
    };

    PracticeStepModel(const PracticeScreen& screen, Collaborators collaborators, QObject* parent = nullptr);

    const PracticeScreen& screen() const { return m_screen; }
    bool hasCompletedAction() const { return m_hasCompletedAction; }
    QString title() const;
    QString description() const;
    QString trySaying() const;
    QString sample() const;
    QString symbol() const { return m_screen.symbol; }
    QString appName() const;
    int windowWidth() const { return m_screen.window.width(); }
    int windowHeight() const { return m_screen.window.height(); }
    QString placeholder() const;
    int minimumLines() const { return m_screen.minimumLines; }
    bool selectAllOnFocus() const { return m_screen.selectAllOnFocus; }
    QString initialText() const;
    QStringList steps() const;
    QStringList extras() const;
    // The first voice-input shortcut's text; "Right Ctrl" (the trigger that stands for Fn) when none.
    QString voiceInputShortcutName() const;
    // The first translation shortcut's text; "Right Ctrl + Shift" (the default's) when none.
    QString translationShortcutName() const;
    QString statusText() const;
    QVariantList languages() const;
    QString targetLanguage() const;
    int targetLanguageIndex() const;

    // The screen is shown: it listens for the helper's completion.
    Q_INVOKABLE void appeared();
    // The picker: stores the target at once.
    Q_INVOKABLE void chooseLanguage(const QString& id);

Q_SIGNALS:
    void completedChanged();
    void targetLanguageChanged();

private:
    QString text(const QString& key) const;
    void transcriptionCompleted();

    const PracticeScreen& m_screen;
    QPointer<InterProcessChannel> m_channel;
    std::shared_ptr<CommonSettings::UserDefaults> m_sharedDefaults;
    TessimarCore::ShortcutConfiguration m_shortcutConfig;
    bool m_hasCompletedAction = false;
    QMetaObject::Connection m_listener;
};

} // namespace OrvoKeyboard

#pragma once

#include <CommonKit/CancellationToken.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace OrvoKeyboard {

class ProcessHandle;

// A new interface language and the restart of both programs that brings it in. A change away from the
// language the page last accepted asks whether to restart now; "later" accepts it for this run. "Now" asks
// every running helper to end (SIGTERM, never a kill), starts this program again with "--relaunch" and
// ends this one half a second after the start, through the program's termination path. The wait belongs
// to no page: the program ends though the page went meanwhile. Main thread only.
class InterfaceLanguageRestart : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showRestartAlert READ showRestartAlert NOTIFY showRestartAlertChanged)

public:
    static inline const QString relaunchArgument = QStringLiteral("--relaunch");
    static constexpr std::chrono::milliseconds quitDelay{500};

    // Starts the program detached; false (with the reason) when it could not start.
    using Start = std::function<bool(const QString& program, const QStringList& arguments, QString* error)>;
    // Waits; throws CancelledError when `token` is cancelled.
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    // Each left empty takes its default.
    struct Collaborators {
        // Default: RunningHelperProcesses().list().
        std::function<std::vector<std::shared_ptr<ProcessHandle>>()> runningHelpers;
        // Default: QProcess::startDetached.
        Start start;
        // Default: QCoreApplication::applicationFilePath().
        QString program;
        // Default: CommonKit::sleepFor.
        Sleep sleep;
        // The program's termination path; default QCoreApplication::quit().
        std::function<void()> quit;
    };

    explicit InterfaceLanguageRestart(Collaborators collaborators, QObject* parent = nullptr);

    const QString& previousLanguage() const { return m_previousLanguage; }
    bool showRestartAlert() const { return m_showRestartAlert; }

    // The page became the shown page with this language.
    void accept(const QString& language);
    // The stored interface language became `language`.
    void languageChanged(const QString& language);

    // The alert's buttons; each closes it.
    Q_INVOKABLE void restartLater(const QString& currentLanguage);
    Q_INVOKABLE void restartNow();

    // The restart without the alert: ends the helpers, starts the new program, ends this one.
    void restartApp();

Q_SIGNALS:
    void showRestartAlertChanged();

private:
    void setShowRestartAlert(bool shown);
    static QCoro::Task<> quitAfterDelay(Sleep sleep, std::function<void()> quit,
                                        CommonKit::CancellationToken token);

    Collaborators m_collaborators;
    QString m_previousLanguage;
    bool m_showRestartAlert = false;
};

} // namespace OrvoKeyboard

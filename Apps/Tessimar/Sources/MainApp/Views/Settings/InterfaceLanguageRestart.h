#pragma once

#include <CommonKit/CancellationToken.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OrvoKeyboard {

class ProcessHandle;

// A new interface language and the restart of both programs that brings it in. A change away from the
// language the page last accepted asks whether to restart now; "later" accepts it for this run. "Now"
// starts this program again with "--relaunch" (it waits for this one to end) and, half a second later,
// once that start is still running, asks every running helper to end (SIGTERM, never a kill) and ends
// this one through the program's termination path. A start that fails, at once or within that half
// second, leaves the helpers and this program running and shows the restart failure: dictation goes on,
// and the new language comes with the next start. The wait belongs to no page: the program ends though
// the page went meanwhile. Main thread only.
class InterfaceLanguageRestart : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showRestartAlert READ showRestartAlert NOTIFY showRestartAlertChanged)
    Q_PROPERTY(bool showRestartFailedAlert READ showRestartFailedAlert NOTIFY showRestartFailedAlertChanged)

public:
    static inline const QString relaunchArgument = QStringLiteral("--relaunch");
    static constexpr std::chrono::milliseconds quitDelay{500};

    // Starts the program detached and gives its process id; nothing (with the reason) when it could not
    // start.
    using Start = std::function<std::optional<qint64>(const QString& program, const QStringList& arguments,
                                                      QString* error)>;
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
    bool showRestartFailedAlert() const { return m_showRestartFailedAlert; }

    // The page became the shown page with this language.
    void accept(const QString& language);
    // The stored interface language became `language`.
    void languageChanged(const QString& language);

    // The alert's buttons; each closes it.
    Q_INVOKABLE void restartLater(const QString& currentLanguage);
    Q_INVOKABLE void restartNow();
    // The failure alert's button.
    Q_INVOKABLE void dismissRestartFailed();

    // The restart without the alert: starts the new program, then ends the helpers and this one.
    void restartApp();

Q_SIGNALS:
    void showRestartAlertChanged();
    void showRestartFailedAlertChanged();

private:
    void setShowRestartAlert(bool shown);
    void restartFailed(const QString& reason);
    // Launched on the application: waits, then ends the helpers and the program while the new one runs,
    // or tells `restart` (when it still exists) that the start failed.
    static QCoro::Task<> finishRestart(QPointer<InterfaceLanguageRestart> restart,
                                       Collaborators collaborators, std::shared_ptr<ProcessHandle> started,
                                       CommonKit::CancellationToken token);

    Collaborators m_collaborators;
    QString m_previousLanguage;
    bool m_showRestartAlert = false;
    bool m_showRestartFailedAlert = false;
};

} // namespace OrvoKeyboard

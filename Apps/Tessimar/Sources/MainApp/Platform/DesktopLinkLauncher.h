#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <vector>

namespace OrvoKeyboard {

// Starts the desktop's own program for an address (a web page in the browser, a mailto: address in the
// mail program) through the desktop's opener, xdg-open, and tells whether one started. QDesktopServices
// only starts xdg-open (or hands the address to the desktop portal) and reports success whatever follows;
// xdg-open itself ends with a failure status when no program for the address is set up or none starts.
// On most desktops it hands the address over and ends at once; on a desktop it does not know, it runs
// the browser it found in the foreground, so an opener still running after `patience` has started one.
// The opener is looked up on the PATH at each call, gets no input, and its output is dropped (it repeats
// the address, which may hold a mail body). Main thread.
class DesktopLinkLauncher : public QObject {
    Q_OBJECT

public:
    static inline const QString defaultProgram = QStringLiteral("xdg-open");
    static constexpr std::chrono::milliseconds defaultPatience{5000};

    explicit DesktopLinkLauncher(QString program = defaultProgram,
                                 std::chrono::milliseconds patience = defaultPatience,
                                 QObject* parent = nullptr);
    // An opener still running (the browser it runs in the foreground) is left to run on its own.
    ~DesktopLinkLauncher() override;

    // True when a program for `url` started: the opener ended with status 0, or still runs after the
    // patience. False when the opener is not installed, could not start, or ended otherwise, and when the
    // launcher goes before the opener has told.
    QCoro::Task<bool> open(QUrl url);

private:
    // An opener that has not ended yet.
    struct Running;

    void openerEnded(const Running* running);

    QString m_program;
    std::chrono::milliseconds m_patience;
    std::vector<std::unique_ptr<Running>> m_running;
};

} // namespace OrvoKeyboard

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>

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

    // True when a program for `url` started: the opener ended with status 0, or still runs after the
    // patience. False when the opener is not installed, could not start, or ended otherwise. The openers
    // this object started end with it; the program's own launcher lives as long as the program.
    QCoro::Task<bool> open(QUrl url);

private:
    QString m_program;
    std::chrono::milliseconds m_patience;
};

} // namespace OrvoKeyboard

#pragma once

#include <QObject>

class QSocketNotifier;

namespace CommonKit {

// Turns SIGTERM and SIGINT into a signal on the main thread's event loop, so that a program asked to end
// by the desktop, a service manager or Ctrl+C takes its own quit path instead of dying mid-write. The
// handler only writes the signal's number into a socket pair; a socket notifier reads it on the event
// loop. One instance per process; the default dispositions return when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

Q_SIGNALS:
    // SIGTERM or SIGINT arrived; one emission per delivery.
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace CommonKit

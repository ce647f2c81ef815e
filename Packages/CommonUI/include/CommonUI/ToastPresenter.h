#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace CommonUI {

// The state of one toast: whether it shows, its type and message, and how long it stays. The page sets
// `presented` to show it; each time the card appears one dismissal is scheduled `duration` seconds later,
// which sets `presented` back to false when it runs and is never cancelled. So showing while shown
// schedules nothing, a message or type changed while showing keeps the running time, and a toast hidden
// and shown again before its first dismissal still ends at that dismissal. QML type ToastPresenter, used
// by Toast. Main thread.
class ToastPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool presented READ isPresented WRITE setPresented NOTIFY presentedChanged)
    Q_PROPERTY(Type type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)

public:
    // In this order: QML ToastPresenter.Success ... ToastPresenter.Info.
    enum Type { Success, Error, Warning, Info };
    Q_ENUM(Type)
    enum Position { Top, Bottom };
    Q_ENUM(Position)

    // Runs `action` once, `delay` from now, on the main thread; `context` going first drops it.
    using Schedule =
        std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> action)>;

    explicit ToastPresenter(QObject* parent = nullptr);
    ToastPresenter(Schedule schedule, QObject* parent = nullptr);

    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);
    Type type() const { return m_type; }
    void setType(Type type);
    QString message() const { return m_message; }
    void setMessage(const QString& message);
    // Seconds.
    double duration() const { return m_duration; }
    void setDuration(double seconds);

Q_SIGNALS:
    void presentedChanged();
    void typeChanged();
    void messageChanged();
    void durationChanged();

private:
    void scheduleDismissal();

    Schedule m_schedule;
    bool m_presented = false;
    Type m_type = Success;
    QString m_message;
    double m_duration = 2;
};

} // namespace CommonUI

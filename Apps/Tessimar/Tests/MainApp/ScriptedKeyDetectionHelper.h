#pragma once

#include "VirtualClock.h"

#include <QList>
#include <QString>

#include <MainApp/Services/KeyDetectionTransport.h>
#include <map>
#include <utility>

// A helper that answers key detection in the posting call, as scripted, on the virtual clock; it notes
// every message and recovery request with the time it came, and sends raw key events to the session it
// granted last.
class ScriptedKeyDetectionHelper : public OrvoKeyboard::KeyDetectionTransport {
public:
    enum class Answer { silent, granted, busy };

    explicit ScriptedKeyDetectionHelper(const VirtualClock& clock)
        : m_clock(clock) {}

    Answer answer = Answer::granted;
    // Enter requests answered; later ones get no answer.
    int answersLeft = 1'000'000;
    QList<std::pair<double, Message>> posts;
    QList<double> recoveries;

    void post(const QString& name, const std::optional<QString>& object,
              const QVariantMap& userInfo) override;
    Token observe(const QString& name, Handler handler) override;
    void removeObserver(Token token) override { m_handlers.erase(token); }
    void requestHelperRecovery() override { recoveries.append(m_clock.seconds()); }

    void deliver(const QString& name, const std::optional<QString>& object, const QVariantMap& userInfo);
    // A raw key event in the helper's text ("keyDown:40:8", "flagsChanged::6") for the last session that
    // asked to enter detection.
    void sendRawKey(const QString& text);
    qsizetype observerCount() const { return qsizetype(m_handlers.size()); }
    QList<std::pair<double, Message>> postsNamed(const QString& name) const;

private:
    const VirtualClock& m_clock;
    std::map<Token, std::pair<QString, Handler>> m_handlers;
    Token m_next = 0;
};

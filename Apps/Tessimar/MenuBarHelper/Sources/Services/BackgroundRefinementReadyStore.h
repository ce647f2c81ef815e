#pragma once

#include <TessimarCore/Models/BackgroundRefinementIdentity.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboardHelper {

// The record, in the shared settings, of the last two late refinements applied for the signed-in account
// and credential generation (only a digest of each text), and the name-only message to the main program
// after each. The helper is its only writer; nothing reads it yet. Main thread.
class BackgroundRefinementReadyStore {
public:
    static inline const QString storageKey = QStringLiteral("OrvoKeyboard.BackgroundRefinementReady.v1");
    static constexpr qsizetype capacity = 2;

    struct Ready {
        QUuid recordID;
        QUuid sessionID;
        TessimarCore::BackgroundRefinementIdentity identity;
        QString digest;
        QDateTime createdAt;
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    struct State {
        std::optional<QString> accountID;
        std::optional<QUuid> generation;
        QList<Ready> ready;
        friend bool operator==(const State&, const State&) = default;
    };

    // `postReady` sends "<base>.backgroundRefinementReady" to the main program.
    BackgroundRefinementReadyStore(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                                   std::function<void()> postReady,
                                   std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc);

    // Empties the list when the identity differs from the stored one.
    void setIdentity(const std::optional<QString>& accountID, const std::optional<QUuid>& generation);
    // Writes nothing and posts nothing unless `identity` is the stored one; keeps one entry per session.
    void publish(const QUuid& recordID, const QUuid& sessionID,
                 const TessimarCore::BackgroundRefinementIdentity& identity, const QString& text);

    // The stored state; an absent or undecodable value reads as empty.
    State load() const;
    // SHA-256 of the text's UTF-8, in lower-case hex.
    static QString digest(const QString& text);

private:
    void save(const State& state) const;

    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::function<void()> m_postReady;
    std::function<QDateTime()> m_now;
};

} // namespace OrvoKeyboardHelper

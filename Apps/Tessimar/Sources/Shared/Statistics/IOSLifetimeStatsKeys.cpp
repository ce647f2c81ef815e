#include <Shared/Statistics/IOSLifetimeStatsKeys.h>

namespace OrvoKeyboard {

QString IOSLifetimeStatsKeys::review(const std::optional<QUuid>& sessionID) {
    return reviewPrefix +
           (sessionID ? sessionID->toString(QUuid::WithoutBraces).toLower() : QStringLiteral("none"));
}

std::optional<QUuid> IOSLifetimeStatsKeys::reviewSession(const QString& key) {
    if (!key.startsWith(reviewPrefix))
        return std::nullopt;
    const QStringView text = QStringView(key).mid(reviewPrefix.size());
    // Only the bare 36-character form: QUuid would also take braces.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid session = QUuid::fromString(text);
    if (session.isNull() && text != QUuid().toString(QUuid::WithoutBraces))
        return std::nullopt;
    return session;
}

} // namespace OrvoKeyboard

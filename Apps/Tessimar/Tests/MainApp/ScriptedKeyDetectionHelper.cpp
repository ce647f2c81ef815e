#include "ScriptedKeyDetectionHelper.h"

#include <Shared/Config/AppConfig.h>

using OrvoKeyboard::AppConfig;

void ScriptedKeyDetectionHelper::post(const QString& name, const std::optional<QString>& object,
                                      const QVariantMap& userInfo) {
    posts.append({m_clock.seconds(), {name, object, userInfo}});
    if (name != AppConfig::enterDetectionModeNotification() || answer == Answer::silent || answersLeft <= 0)
        return;
    --answersLeft;
    deliver(AppConfig::keyDetectionReadyNotification(),
            answer == Answer::busy ? QStringLiteral("busy") : *object, userInfo);
}

OrvoKeyboard::KeyDetectionTransport::Token ScriptedKeyDetectionHelper::observe(const QString& name,
                                                                               Handler handler) {
    m_handlers[++m_next] = {name, std::move(handler)};
    return m_next;
}

void ScriptedKeyDetectionHelper::deliver(const QString& name, const std::optional<QString>& object,
                                         const QVariantMap& userInfo) {
    const auto handlers = m_handlers;
    for (const auto& [token, handler] : handlers)
        if (handler.first == name)
            handler.second({name, object, userInfo});
}

void ScriptedKeyDetectionHelper::sendRawKey(const QString& text) {
    const auto enters = postsNamed(AppConfig::enterDetectionModeNotification());
    if (!enters.isEmpty())
        deliver(AppConfig::rawKeyEventNotification(), text, enters.last().second.userInfo);
}

QList<std::pair<double, OrvoKeyboard::KeyDetectionTransport::Message>>
ScriptedKeyDetectionHelper::postsNamed(const QString& name) const {
    QList<std::pair<double, Message>> found;
    for (const auto& post : posts)
        if (post.second.name == name)
            found.append(post);
    return found;
}

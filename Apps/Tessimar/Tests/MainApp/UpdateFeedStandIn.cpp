#include "UpdateFeedStandIn.h"

#include <CommonSettings/UserDefaults.h>

#include <QJsonObject>

UpdateFeedStandIn::UpdateFeedStandIn() {
    server.setHandler("GET", route, [this](const auto&) {
        return TestSupport::StandInReply::json(200, QJsonObject{{QStringLiteral("version"), published}});
    });
}

std::unique_ptr<OrvoKeyboard::AppUpdater>
UpdateFeedStandIn::makeUpdater(OrvoKeyboard::AppRuntime::Mode mode) {
    OrvoKeyboard::AppUpdater::Collaborators collaborators;
    collaborators.feed = std::optional<QUrl>(QUrl(server.baseUrl().toString() + QLatin1Char('/') + route));
    collaborators.defaults = CommonSettings::UserDefaults::suite(QStringLiteral("update-feed-shared"));
    collaborators.transferTimeout = std::chrono::seconds(5);
    collaborators.userDriver = driver;
    return std::make_unique<OrvoKeyboard::AppUpdater>(mode, std::move(collaborators));
}

std::unique_ptr<OrvoKeyboard::AppUpdater>
UpdateFeedStandIn::makeUpdaterWithoutFeed(OrvoKeyboard::AppRuntime::Mode mode) {
    OrvoKeyboard::AppUpdater::Collaborators collaborators;
    collaborators.feed = std::optional<QUrl>();
    collaborators.defaults = CommonSettings::UserDefaults::suite(QStringLiteral("update-feed-shared"));
    collaborators.userDriver = driver;
    return std::make_unique<OrvoKeyboard::AppUpdater>(mode, std::move(collaborators));
}

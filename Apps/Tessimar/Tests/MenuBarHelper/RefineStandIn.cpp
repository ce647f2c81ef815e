#include "RefineStandIn.h"

#include <CommonAuth/PowSolver.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonSettings/KeychainManager.h>

#include <QJsonArray>
#include <QJsonObject>

using TestSupport::StandInReply;

RefineService::RefineService() {
    backEnd.setHandler("GET", capabilitiesRoute, [](const auto&) {
        return StandInReply::json(
            200, QJsonObject{{QStringLiteral("schema"), 1},
                             {QStringLiteral("capabilities"),
                              QJsonArray{CommonAuth::ResponseDetailCapabilityResolver::minimalCapability}}});
    });
    auth = std::make_unique<CommonAuth::AuthClient>(
        std::make_shared<CommonAuth::TokenStorage>(CommonSettings::KeychainManager(
            QStringLiteral("org.orvokeyboard.test.session-refine"), QStringLiteral("test-group"))),
        CommonAuth::PowSolver(10), network);
    resolver = std::make_unique<CommonAuth::ResponseDetailCapabilityResolver>(
        network, CommonAuth::ResponseDetailCapabilityResolver::Options{});
    client = std::make_unique<CommonAuth::RefineClient>(*auth, network, *resolver);
    client->configure(backEnd.baseUrl());
    client->configure([]() -> QCoro::Task<QString> { co_return QStringLiteral("test-token"); });
}

void RefineService::answer(int status, const QString& text) {
    backEnd.setHandler("POST", refineRoute, [status, text](const auto&) {
        if (status != 200)
            return StandInReply::serviceError(status, QStringLiteral("failed"), QStringLiteral("failed"));
        return StandInReply::json(200, QJsonObject{{QStringLiteral("refined_text"), text},
                                                   {QStringLiteral("model_used"), QStringLiteral("m1")},
                                                   {QStringLiteral("prompt_version"), QStringLiteral("p7")},
                                                   {QStringLiteral("request_id"), QStringLiteral("r9")}});
    });
}

void RefineService::route(OrvoKeyboardHelper::MenuBarAppState::Collaborators& collaborators) {
    CommonAuth::RefineClient* refine = client.get();
    collaborators.dictationRefineRequest = [refine](CommonAuth::DictationRefineRequest request) {
        return refine->refine(std::move(request));
    };
    collaborators.editRefineRequest = [refine](CommonAuth::EditRefineRequest request) {
        return refine->refine(std::move(request));
    };
}

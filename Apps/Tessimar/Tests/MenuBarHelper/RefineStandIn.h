#pragma once

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/RefineClient.h>
#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <TestSupport/StandInBackEnd.h>

#include <QNetworkAccessManager>
#include <QString>

#include <State/MenuBarAppState.h>
#include <memory>

// The refine client on a stand-in back end that answers as the test says, and the session's refine
// requests sent through it.
struct RefineService {
    static inline const QString refineRoute = QStringLiteral("llm-proxy/v1/refine");
    static inline const QString capabilitiesRoute = QStringLiteral("llm-proxy/v1/capabilities");

    TestSupport::StandInBackEnd backEnd;
    QNetworkAccessManager network;
    std::unique_ptr<CommonAuth::AuthClient> auth;
    std::unique_ptr<CommonAuth::ResponseDetailCapabilityResolver> resolver;
    std::unique_ptr<CommonAuth::RefineClient> client;

    RefineService();
    // Every refine request gets `status`, with `text` as the refined text of a success.
    void answer(int status, const QString& text);
    // Sends the collaborators' dictation and edit refinements to this client.
    void route(OrvoKeyboardHelper::MenuBarAppState::Collaborators& collaborators);
};

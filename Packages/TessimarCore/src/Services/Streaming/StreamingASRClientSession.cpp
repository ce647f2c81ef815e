#include "FailureOf.h"
#include "StreamingLog.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TessimarCore/Services/Streaming/StreamingWebSocket.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace TessimarCore {

using CommonKit::CancellationToken;
using CommonKit::CancelledError;

namespace {

const QString corpusPrefix = QStringLiteral("易错词、易混淆词、人名及专有名词：");

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject stringMap(const QMap<QString, QString>& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonValue stringOrNull(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

bool allowsEarlyRawRequest(const StreamingRefineConfig& config) {
    return config.allowsEarlyRaw && config.kind == QLatin1String("dictation") &&
           config.mode == QLatin1String("direct") && !config.translationLanguage &&
           (!config.selectedText || config.selectedText->isEmpty());
}

} // namespace

QJsonObject StreamingASRClient::buildSessionCreatePayload(
    const std::optional<QStringList>& hotwords, const std::optional<StreamingRefineConfig>& refineConfig,
    bool selectedEditRefineDisabled, std::optional<StreamingResponseDetailResolver::Detail> responseDetail,
    const std::optional<QStringList>& preferredLanguages, StreamingAudioFormat audioFormat) {
    QJsonObject payload{{QStringLiteral("type"), QStringLiteral("session.create")},
                        {QStringLiteral("audio_format"), audioFormat.rawValue()}};
    if (const auto corpus = buildCorpus(hotwords))
        payload.insert(QStringLiteral("corpus"), *corpus);
    if (responseDetail)
        payload.insert(QStringLiteral("response_detail"),
                       StreamingResponseDetailResolver::rawValue(*responseDetail));
    if (preferredLanguages && !preferredLanguages->isEmpty())
        payload.insert(QStringLiteral("preferred_languages"),
                       QJsonArray::fromStringList(*preferredLanguages));
    std::optional<StreamingRefineConfig> config = refineConfig;
    if (selectedEditRefineDisabled && config && config->kind == QLatin1String("edit"))
        config.reset();
    if (config) {
        QJsonObject refine{{QStringLiteral("kind"), config->kind}, {QStringLiteral("mode"), config->mode}};
        if (config->translationLanguage)
            refine.insert(QStringLiteral("translation_language"), *config->translationLanguage);
        if (config->languageVariantPreferences && !config->languageVariantPreferences->isEmpty())
            refine.insert(QStringLiteral("language_variant_preferences"),
                          stringMap(*config->languageVariantPreferences));
        if (config->modelHint)
            refine.insert(QStringLiteral("model_hint"), *config->modelHint);
        if (config->clientVersion)
            refine.insert(QStringLiteral("client_version"), *config->clientVersion);
        if (config->selectedText)
            refine.insert(QStringLiteral("selected_text"), *config->selectedText);
        payload.insert(QStringLiteral("refine"), refine);
        if (allowsEarlyRawRequest(*config))
            payload.insert(QStringLiteral("capabilities"), QJsonArray{QStringLiteral("early_raw_v1")});
    }
    return payload;
}

std::optional<QJsonObject> StreamingASRClient::buildCorpus(const std::optional<QStringList>& hotwords) {
    const QStringList words = ASRSystemPrompt::trimmedTerms(hotwords);
    if (words.isEmpty())
        return std::nullopt;
    QJsonArray entries;
    for (const QString& word : words)
        entries.append(QJsonObject{{QStringLiteral("word"), word}});
    const QString text =
        corpusPrefix + (words + QStringList{ASRSystemPrompt::dictionarySentinel}).join(QChar(0x3001));
    const QJsonObject inner{
        {QStringLiteral("hotwords"), entries},
        {QStringLiteral("context_type"), QStringLiteral("dialog_ctx")},
        {QStringLiteral("context_data"), QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}};
    return QJsonObject{{QStringLiteral("context"), compact(inner)}};
}

QJsonObject StreamingASRClient::buildConfigUpdatePayload(const std::optional<StreamingRefineConfig>& config) {
    QJsonObject refine;
    if (config) {
        refine.insert(QStringLiteral("enabled"), true);
        refine.insert(QStringLiteral("kind"), config->kind);
        refine.insert(QStringLiteral("mode"), config->mode);
        refine.insert(QStringLiteral("translation_language"), stringOrNull(config->translationLanguage));
        refine.insert(QStringLiteral("selected_text"), stringOrNull(config->selectedText));
        refine.insert(QStringLiteral("language_variant_preferences"),
                      stringMap(config->languageVariantPreferences.value_or(QMap<QString, QString>())));
        refine.insert(QStringLiteral("model_hint"), stringOrNull(config->modelHint));
        refine.insert(QStringLiteral("client_version"), stringOrNull(config->clientVersion));
    } else {
        refine.insert(QStringLiteral("enabled"), false);
        refine.insert(QStringLiteral("selected_text"), QJsonValue(QJsonValue::Null));
    }
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("config.update")},
                       {QStringLiteral("refine"), refine}};
}

std::optional<StreamingRefineConfig> StreamingASRClient::effectiveRefineConfig() const {
    if (m_selectedEditRefineDisabled && m_refineConfig && m_refineConfig->kind == QLatin1String("edit"))
        return std::nullopt;
    return m_refineConfig;
}

QCoro::Task<> StreamingASRClient::sendControlFrame(QString text, std::shared_ptr<StreamingWebSocket> socket,
                                                   CancellationToken token) {
    co_await socket->sendText(std::move(text), std::move(token));
}

QCoro::Task<> StreamingASRClient::sendSessionCreate(CancellationToken token) {
    co_await sendOpeningMessage(true, std::move(token));
}

QCoro::Task<> StreamingASRClient::sendSessionUpdate(CancellationToken token) {
    co_await sendOpeningMessage(false, std::move(token));
}

QCoro::Task<> StreamingASRClient::sendOpeningMessage(bool create, CancellationToken token) {
    const QPointer<StreamingASRClient> alive(this);
    if (!m_webSocketTask)
        co_return;
    const std::shared_ptr<StreamingWebSocket> socket = m_webSocketTask;
    const QString name = create ? QStringLiteral("session.create") : QStringLiteral("session.update");
    const std::optional<StreamingRefineConfig> refine = effectiveRefineConfig();
    QJsonObject payload;
    if (create) {
        payload = buildSessionCreatePayload(m_hotwords, refine, m_selectedEditRefineDisabled,
                                            m_sessionResponseDetail, m_preferredLanguages, m_audioFormat);
        // Before the send, so the request is recorded before any answer can arrive.
        bindEarlyRawRequest(payload);
    } else {
        payload = QJsonObject{{QStringLiteral("type"), name},
                              {QStringLiteral("audio_format"), m_audioFormat.rawValue()}};
        if (const auto corpus = buildCorpus(m_hotwords))
            payload.insert(QStringLiteral("corpus"), *corpus);
    }
    const qsizetype hotwordCount = m_hotwords ? m_hotwords->size() : 0;

    const std::exception_ptr failure =
        (co_await failureOf(sendControlFrame(compact(payload), socket, token))).error;
    if (!alive)
        co_return;
    if (!failure) {
        if (create)
            CommonKit::logInfo(
                QStringLiteral(
                    "Sent session.create (v2, hotwords=%1, hasRefine=%2, variantGroups=%3, prefLangs=%4)")
                    .arg(QString::number(hotwordCount),
                         refine ? QStringLiteral("true") : QStringLiteral("false"),
                         QString::number(refine && refine->languageVariantPreferences
                                             ? refine->languageVariantPreferences->size()
                                             : 0),
                         QString::number(m_preferredLanguages ? m_preferredLanguages->size() : 0)),
                streamingLogCategory());
        else
            CommonKit::logInfo(QStringLiteral("Sent session.update (hotwords=%1)").arg(hotwordCount),
                               streamingLogCategory());
        co_return;
    }
    if (m_webSocketTask != socket || token.isCancelled())
        co_return;
    const QString description = CommonKit::describeError(failure);
    CommonKit::logError(QStringLiteral("Failed to send %1: %2").arg(name, description),
                        streamingLogCategory());
    m_handshakeFailed = true;
    emitTransportError(
        QStringLiteral("ws_send_failed"), QStringLiteral("Failed to send %1: %2").arg(name, description),
        create ? QStringLiteral("send_session_create") : QStringLiteral("send_session_update"));
}

QCoro::Task<> StreamingASRClient::sendConfigUpdate() {
    const QPointer<StreamingASRClient> alive(this);
    if (!m_webSocketTask || !m_hasTranslationLanguageUpdate)
        co_return;
    const std::shared_ptr<StreamingWebSocket> socket = m_webSocketTask;
    m_hasTranslationLanguageUpdate = false;
    const std::optional<QString> language = m_pendingTranslationLanguage;
    const QJsonObject payload{{QStringLiteral("type"), QStringLiteral("config.update")},
                              {QStringLiteral("translation_language"), stringOrNull(language)}};
    const std::exception_ptr failure = (co_await failureOf(sendControlFrame(compact(payload), socket))).error;
    if (!alive)
        co_return;
    if (failure)
        CommonKit::logWarning(QStringLiteral("Failed to send config.update: ") +
                                  CommonKit::describeError(failure),
                              streamingLogCategory());
    else
        CommonKit::logInfo(QStringLiteral("Sent config.update (translation_language=%1)")
                               .arg(language.value_or(QStringLiteral("nil"))),
                           streamingLogCategory());
}

QCoro::Task<>
StreamingASRClient::updateRefineConfiguration(std::optional<StreamingRefineConfig> config,
                                              std::shared_ptr<StreamingConfigUpdateBarrier> owner,
                                              CancellationToken token) {
    const QPointer<StreamingASRClient> alive(this);
    if (m_configUpdates != owner || token.isCancelled())
        throw CancelledError();
    if (m_protocolVersion < 2)
        co_return;
    if (!m_webSocketTask)
        throw CancelledError();
    const std::shared_ptr<StreamingWebSocket> socket = m_webSocketTask;
    const QUuid connectionID = m_connectionID;
    const QString text = compact(buildConfigUpdatePayload(config));
    m_earlyRawRequestIntent.reset();
    m_earlyRawAcknowledged = false;
    co_await sendControlFrame(text, socket, token);
    if (!alive || m_connectionID != connectionID || m_webSocketTask != socket || m_configUpdates != owner ||
        token.isCancelled())
        throw CancelledError();
    m_refineConfig = std::move(config);
    CommonKit::logInfo(QStringLiteral("Sent complete config.update"), streamingLogCategory());
}

void StreamingASRClient::updateTranslationLanguage(std::optional<QString> language) {
    m_earlyRawRequestIntent.reset();
    m_earlyRawAcknowledged = false;
    if (m_protocolVersion < 2 || !m_refineConfig)
        return;
    m_pendingTranslationLanguage = std::move(language);
    m_hasTranslationLanguageUpdate = true;
    CommonKit::launch(this, [this](CancellationToken) { return sendConfigUpdate(); });
}

void StreamingASRClient::disableSelectedEditRefine() {
    m_earlyRawRequestIntent.reset();
    m_earlyRawAcknowledged = false;
    m_selectedEditRefineDisabled = true;
    if (m_refineConfig && m_refineConfig->kind == QLatin1String("edit"))
        m_refineConfig.reset();
}

StreamingASRClient::OutcomeStream
StreamingASRClient::detachBackgroundRefinement(const QString& expectedSessionID) {
    if (!m_isSessionReady || m_handshakeFailed || !m_earlyRawAcknowledged)
        return nullptr;
    if (!m_sessionId || *m_sessionId != expectedSessionID)
        return nullptr;
    if (!m_commitTime || m_backgroundRefinement)
        return nullptr;
    if (!m_completedWholeResult || m_completedWholeResult->sessionID != expectedSessionID ||
        m_completedWholeResult->executionMode != StreamingTranscriptionResult::ExecutionMode::earlyRaw)
        return nullptr;
    if (m_earlyRawRequestIntent != std::optional(m_completedWholeResult->intent))
        return nullptr;
    if (m_completedWholeResult->text.trimmed().isEmpty())
        return nullptr;

    m_completedWholeResult.reset();
    if (m_eventContinuation) {
        m_eventContinuation->finish();
        m_eventContinuation.reset();
    }
    const QUuid id = QUuid::createUuid();
    auto stream = std::make_shared<CommonKit::AsyncChannel<BackgroundRefinementOutcome>>(1);
    m_backgroundRefinement = BackgroundRefinement{id, stream->sender()};
    // However the stream ends (a consumer that stops listening included), the hand-off ends with it.
    stream->onTermination([client = QPointer<StreamingASRClient>(this), id](CommonKit::ChannelTermination) {
        if (!client)
            return;
        CommonKit::launch(client, [client, id](CancellationToken) -> QCoro::Task<> {
            if (client)
                client->finishBackgroundRefinement(BackgroundRefinementOutcome::unavailable(), id);
            co_return;
        });
    });

    if (m_completedRefineResult) {
        finishBackgroundRefinement(BackgroundRefinementOutcome::refined(*m_completedRefineResult), id);
    } else if (m_hasReceivedFinished || m_lastServerError || m_connectionDead || m_receiveLoopEnded) {
        finishBackgroundRefinement(BackgroundRefinementOutcome::unavailable(), id);
    } else {
        m_backgroundDeadlineTask =
            CommonKit::launch(this, [this, id](CancellationToken token) -> QCoro::Task<> {
                const QPointer<StreamingASRClient> alive(this);
                try {
                    co_await continuousSleep(m_timing.backgroundRefinementDeadline, token);
                } catch (const CancelledError&) {
                    co_return;
                }
                if (alive)
                    finishBackgroundRefinement(BackgroundRefinementOutcome::unavailable(), id);
            });
    }
    return stream;
}

void StreamingASRClient::finishBackgroundRefinement(const BackgroundRefinementOutcome& outcome,
                                                    std::optional<QUuid> id) {
    if (!m_backgroundRefinement)
        return;
    if (id && *id != m_backgroundRefinement->id)
        return;
    const BackgroundRefinement handoff = *std::exchange(m_backgroundRefinement, std::nullopt);
    m_backgroundDeadlineTask.cancel();
    m_backgroundDeadlineTask = {};
    handoff.continuation.send(outcome);
    handoff.continuation.finish();
    cancel();
}

} // namespace TessimarCore

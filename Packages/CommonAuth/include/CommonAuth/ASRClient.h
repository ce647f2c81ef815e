#pragma once

#include <CommonAuth/ASRAudioFormat.h>
#include <CommonAuth/ASRProvider.h>
#include <CommonAuth/ASRProviderTranscribeResponse.h>
#include <CommonAuth/ASRProvidersResponse.h>
#include <CommonAuth/ASRTranscribeOptions.h>
#include <CommonAuth/ASRTranscribeResponse.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/TempOSSClient.h>
#include <CommonAuth/TokenProvider.h>
#include <CommonKit/CancellationToken.h>

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace CommonAuth {

// The batch speech service: transcribe audio at an address, upload bytes to temporary storage and then
// transcribe them, list the providers. Also holds the speech token provider the streaming connection uses.
// Failures are ASRError; a failure of the token step passes unchanged. Nothing is retried here beyond the
// authentication client's one resend after a 401. Main thread.
class ASRClient : public QObject {
    Q_OBJECT

public:
    static inline const QString apiPrefix = QStringLiteral("asr");
    static constexpr std::chrono::milliseconds requestTimeout{60'000};

    static ASRClient& shared();

    ASRClient(AuthClient& authClient, TempOSSClient& tempOSSClient, QNetworkAccessManager& session,
              QObject* parent = nullptr);

    void configure(const QUrl& baseURL) { m_customBaseURL = baseURL; }
    void configure(TokenProvider tokenProvider) { m_tokenProvider = std::move(tokenProvider); }
    std::optional<QUrl> customBaseURL() const { return m_customBaseURL; }
    const TokenProvider& tokenProvider() const { return m_tokenProvider; }

    QCoro::Task<ASRProvidersResponse> listProviders();
    QCoro::Task<ASRTranscribeResponse> transcribe(QString audioURL, ASRTranscribeOptions options,
                                                  CommonKit::CancellationToken cancel = {});
    QCoro::Task<ASRTranscribeResponse> transcribeAudio(QByteArray data, QString mimeType,
                                                       std::optional<QString> filename,
                                                       ASRTranscribeOptions options,
                                                       CommonKit::CancellationToken cancel = {});
    // Unavailable in this build: fail at once with badRequest.
    QCoro::Task<ASRProviderTranscribeResponse> transcribeWithProvider(ASRProvider provider, QString audioURL,
                                                                      std::optional<QString> language,
                                                                      bool includeUtterances,
                                                                      std::optional<QStringList> dictionary);
    QCoro::Task<ASRProviderTranscribeResponse>
    transcribeWithProvider(QByteArray audioData, ASRAudioFormat audioFormat, std::optional<QString> language,
                           bool includeUtterances, std::optional<QStringList> dictionary);

private:
    QUrl requireBaseURL() const;
    QUrl endpoint(const QUrl& base, const QString& name) const;

    QPointer<AuthClient> m_authClient;
    QPointer<TempOSSClient> m_tempOSSClient;
    QNetworkAccessManager& m_session;
    std::optional<QUrl> m_customBaseURL;
    TokenProvider m_tokenProvider;
};

} // namespace CommonAuth

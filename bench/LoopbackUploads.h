#pragma once

#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/TempOSSClient.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/StandInObjectStorage.h>

#include <QJsonObject>
#include <QUrl>

#include <optional>

// The uploads and region detection of a start's fallback preparation, served on the loopback as a
// signed-in session finds them: the first start caches an upload address, the later ones reuse it.
class LoopbackUploads {
public:
    LoopbackUploads() {
        m_storage.servePresign(m_backEnd, QStringLiteral("temp-oss/presigned"));
        m_backEnd.setHandler("GET", "region", [](const auto&) {
            return TestSupport::StandInReply::json(200, QJsonObject{{"country_code", "US"}});
        });
        auto& uploads = CommonAuth::TempOSSClient::shared();
        uploads.configure(m_backEnd.baseUrl());
        uploads.configure(token);
        auto& region = CommonAuth::RegionDetectionClient::shared();
        region.setCustomBaseURLProvider([url = m_backEnd.baseUrl()] { return std::optional<QUrl>(url); });
        const QUrl ping = m_backEnd.baseUrl().resolved(QUrl(QStringLiteral("ping")));
        region.setEndpoints(
            {{CommonAuth::StorageRegion::cn, ping}, {CommonAuth::StorageRegion::global, ping}});
    }

    // The access token the benchmarks' clients present.
    static QCoro::Task<QString> token() { co_return QStringLiteral("bench-token"); }

private:
    TestSupport::StandInBackEnd m_backEnd;
    TestSupport::StandInBackEnd m_storageBackEnd;
    TestSupport::StandInObjectStorage m_storage{m_storageBackEnd};
};

#pragma once

#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <CommonKit/AsyncChannel.h>
#include <CommonKit/ErrorAs.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/UnifiedLog.h>
#include <CommonLLM/LLMError.h>
#include <CommonLLM/ProxyProvider.h>
#include <CommonLLM/StreamChunk.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/StandInLLMProxy.h>

#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>

// The lines logged while a capture is installed.
class CapturingLog : public CommonKit::UnifiedLog {
public:
    bool isEnabled(Type) const override { return true; }
    void write(Type, const QString&, const QString&, const QString& line) override { lines.append(line); }
    bool contains(const QString& text) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.contains(text); });
    }
    QStringList lines;
};

// Installs a capturing system log on the shared logger for its lifetime.
struct LogCapture {
    std::shared_ptr<CapturingLog> log = std::make_shared<CapturingLog>();
    LogCapture() {
        CommonKit::LogKit::shared().setMinimumLevel(CommonKit::LogLevel::debug);
        CommonKit::LogKit::shared().setUnifiedLog(log);
    }
    ~LogCapture() { CommonKit::LogKit::shared().setUnifiedLog(CommonKit::UnifiedLog::makeSystemLog()); }
};

// Everything a stream delivered, and how it ended.
struct Collected {
    QList<CommonLLM::StreamChunk> chunks;
    std::exception_ptr error;

    QString text() const {
        QString joined;
        for (const auto& chunk : chunks)
            joined += chunk.textContent().value_or(QString());
        return joined;
    }
    template <typename E>
    std::optional<E> errorAs() const {
        return CommonKit::errorAs<E>(error);
    }
};

template <typename T>
QCoro::Task<std::pair<QList<T>, std::exception_ptr>> drain(CommonKit::AsyncChannel<T>& channel) {
    QList<T> values;
    try {
        while (auto value = co_await channel.next())
            values.append(std::move(*value));
    } catch (...) {
        co_return std::pair{values, std::current_exception()};
    }
    co_return std::pair{values, std::exception_ptr()};
}

inline Collected collect(CommonLLM::ChunkStream stream) {
    auto [chunks, error] = TestSupport::await(drain(*stream));
    return {chunks, error};
}

// A proxy provider against two stand-in instances of the LLM proxy: the accelerated base and the normal
// one. The accelerated base, the fall-back switch and the token are the test's to change.
struct ProxyHarness {
    TestSupport::StandInBackEnd accelerated;
    TestSupport::StandInBackEnd normal;
    TestSupport::StandInLLMProxy acceleratedProxy{accelerated};
    TestSupport::StandInLLMProxy normalProxy{normal};
    // The service clients' response-detail resolver, probing the stand-ins' capabilities route.
    QNetworkAccessManager resolverNetwork;
    CommonAuth::ResponseDetailCapabilityResolver resolver{resolverNetwork, {}};
    bool useAccelerated = true;
    bool fallbackEnabled = true;
    QString token = QStringLiteral("proxy-token");
    int tokenCalls = 0;

    CommonLLM::ProxyProviderConfiguration configuration() {
        CommonLLM::ProxyProviderConfiguration config;
        config.proxyURLProvider = [this] { return normal.baseUrl(); };
        config.acceleratedProxyURLProvider = [this]() -> std::optional<QUrl> {
            if (!useAccelerated)
                return std::nullopt;
            return accelerated.baseUrl();
        };
        config.acceleratedFallbackEnabledProvider = [this] { return fallbackEnabled; };
        config.tokenProvider = [this]() -> QCoro::Task<QString> {
            ++tokenCalls;
            co_return token;
        };
        config.routingStrategy = CommonLLM::RoutingStrategy::balanced;
        config.timeout = 300;
        config.responseDetailCapabilityResolver = &resolver;
        return config;
    }

    std::shared_ptr<CommonLLM::ProxyProvider> makeProvider(CommonLLM::ProxyProvider::Limits limits = {}) {
        return CommonLLM::ProxyProvider::create(configuration(), nullptr, limits);
    }

    ProxyHarness() {
        // A loaded machine may take longer than the one second a probe gets by default.
        resolver.setProbeTimeout(10);
    }

    int chatRequests(TestSupport::StandInBackEnd& backEnd) const {
        return backEnd.requestCount(TestSupport::StandInLLMProxy::chatRoute());
    }
};

// What the task failed with; nothing when it succeeded.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
    try {
        TestSupport::await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

using CommonKit::errorAs;

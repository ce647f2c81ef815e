#include <CommonAuth/AuthDiagnostics.h>
#include <CommonKit/DecodingError.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInformation>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace CommonAuth {
namespace {

const QString journalFileName = QStringLiteral("auth-diagnostics.json");
const QString lockFileName = QStringLiteral("auth-diagnostics.lock");

bool isAnomaly(AuthDiagnosticEventName name) {
    switch (name) {
    case AuthDiagnosticEventName::tokenAbsent:
    case AuthDiagnosticEventName::storageUnavailable:
    case AuthDiagnosticEventName::refreshTransientFailure:
    case AuthDiagnosticEventName::refreshPermanentFailure:
    case AuthDiagnosticEventName::credentialClearRejected:
        return true;
    default:
        return false;
    }
}

void sortByTime(QList<AuthDiagnosticEvent>& events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
}

} // namespace

AuthDiagnostics& AuthDiagnostics::shared() {
    static AuthDiagnostics instance(true);
    return instance;
}

AuthDiagnostics::AuthDiagnostics(bool networkMonitoringEnabled, Clock clock)
    : m_networkMonitoringEnabled(networkMonitoringEnabled)
    , m_clock(std::move(clock))
    , m_coordinator(std::make_shared<PlatformCredentialMutationCoordinator>())
    , m_persistenceQueue(std::make_unique<CommonKit::SerialQueue>()) {}

AuthDiagnostics::~AuthDiagnostics() = default;

QDateTime AuthDiagnostics::now() const {
    return currentTime(m_clock);
}

QDateTime AuthDiagnostics::currentTime(const Clock& clock) {
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

QString AuthDiagnostics::networkPathReason(bool satisfied, bool expensive, bool constrained) {
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return (satisfied ? QStringLiteral("satisfied") : QStringLiteral("unsatisfied")) +
           QStringLiteral("_expensive_") + flag(expensive) + QStringLiteral("_constrained_") +
           flag(constrained);
}

void AuthDiagnostics::configure(const QString& directory, const QString& processRole) {
    {
        std::lock_guard lock(m_configurationLock);
        m_storePath = QDir(directory).filePath(journalFileName);
        m_coordinator =
            std::make_shared<PlatformCredentialMutationCoordinator>(QDir(directory).filePath(lockFileName));
        m_processRole = processRole;
    }
    // Outside the lock: the new monitor records the current path at once, and recording takes the lock.
    m_networkMonitor.reset();
    if (m_networkMonitoringEnabled)
        startNetworkMonitor();
}

void AuthDiagnostics::startNetworkMonitor() {
    // Linux has no notion of a constrained (low-data) path; metered stands for expensive.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    auto* information = QNetworkInformation::instance();
    m_networkMonitor = std::make_unique<QObject>();
    const auto report = [this, information] {
        record(AuthDiagnosticEventName::networkPathChanged,
               networkPathReason(information->reachability() == QNetworkInformation::Reachability::Online,
                                 information->isMetered(), false));
    };
    QObject::connect(information, &QNetworkInformation::reachabilityChanged, m_networkMonitor.get(), report);
    QObject::connect(information, &QNetworkInformation::isMeteredChanged, m_networkMonitor.get(), report);
    report();
}

void AuthDiagnostics::record(AuthDiagnosticEventName name, const std::optional<QString>& reason,
                             std::optional<int> statusCode, const std::optional<QString>& tokenState) {
    std::optional<QString> storePath;
    std::shared_ptr<PlatformCredentialMutationCoordinator> coordinator;
    QString role;
    {
        std::lock_guard lock(m_configurationLock);
        storePath = m_storePath;
        coordinator = m_coordinator;
        role = m_processRole;
    }
    if (!storePath)
        return;
    const AuthDiagnosticEvent event =
        AuthDiagnosticEvent{now(), name, role, reason, statusCode, tokenState}.sanitized();
    m_persistenceQueue->async([clock = m_clock, path = *storePath, coordinator, event] {
        try {
            coordinator->withLock([&] { append(path, event, currentTime(clock)); });
        } catch (...) {
            // A journal that cannot be written loses the event; authentication goes on.
        }
    });
}

QMap<QString, QString> AuthDiagnostics::feedbackFields() {
    std::optional<QString> storePath;
    std::shared_ptr<PlatformCredentialMutationCoordinator> coordinator;
    {
        std::lock_guard lock(m_configurationLock);
        storePath = m_storePath;
        coordinator = m_coordinator;
    }
    if (!storePath)
        return {};
    std::optional<Window> window;
    m_persistenceQueue->sync([&] {
        try {
            coordinator->withLock([&] { window = incidentWindow(load(*storePath), now()); });
        } catch (...) {
            window.reset();
        }
    });
    if (!window)
        return {};
    const QByteArray encoded = encode(window->events);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(encoded);
    if (encoded.size() > maximumFeedbackBytes || decoder.hasError())
        return {};
    return {{QStringLiteral("auth_diagnostics_schema"), QStringLiteral("1")},
            {QStringLiteral("auth_diagnostics"), text},
            {QStringLiteral("auth_diagnostics_incident_kind"), window->kind},
            {QStringLiteral("auth_diagnostics_crossed_login"),
             window->crossedLogin ? QStringLiteral("true") : QStringLiteral("false")},
            {QStringLiteral("auth_diagnostics_scope"), QStringLiteral("installation")}};
}

QList<AuthDiagnosticEvent> AuthDiagnostics::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray())
        return {};
    QList<AuthDiagnosticEvent> events;
    try {
        for (const QJsonValue& value : document.array()) {
            if (!value.isObject())
                return {};
            events.append(AuthDiagnosticEvent::fromJson(JsonReader(value.toObject())).sanitized());
        }
    } catch (const CommonKit::DecodingError&) {
        return {};
    }
    return events;
}

QByteArray AuthDiagnostics::encode(const QList<AuthDiagnosticEvent>& events) {
    QJsonArray array;
    for (const auto& event : events)
        array.append(event.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void AuthDiagnostics::append(const QString& path, const AuthDiagnosticEvent& event, const QDateTime& now) {
    QList<AuthDiagnosticEvent> events = load(path);
    events.removeIf([&](const auto& old) { return old.timestamp.secsTo(now) > retentionSeconds; });
    if (!events.isEmpty() && events.last().describesSameAs(event) &&
        events.last().timestamp.msecsTo(now) < duplicateWindowSeconds * 1000)
        return;
    events.append(event);
    sortByTime(events);
    if (events.size() > maximumEvents)
        events.remove(0, events.size() - maximumEvents);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(encode(events));
    file.commit();
}

std::optional<AuthDiagnostics::Window> AuthDiagnostics::incidentWindow(QList<AuthDiagnosticEvent> events,
                                                                       const QDateTime& now) {
    events.removeIf([&](const auto& event) { return event.timestamp.secsTo(now) > retentionSeconds; });
    sortByTime(events);
    const auto lastLogout = std::find_if(events.rbegin(), events.rend(), [](const auto& event) {
        return event.name == AuthDiagnosticEventName::explicitLogout;
    });
    if (lastLogout != events.rend())
        events.remove(0, events.rend() - lastLogout);
    if (events.isEmpty())
        return std::nullopt;

    const auto findLast = [&](auto predicate) -> qsizetype {
        for (qsizetype i = events.size() - 1; i >= 0; --i) {
            if (predicate(events[i]))
                return i;
        }
        return -1;
    };
    QString kind = QStringLiteral("automatic_auth_loss");
    qsizetype anchor =
        findLast([](const auto& event) { return event.name == AuthDiagnosticEventName::credentialCleared; });
    if (anchor < 0) {
        kind = QStringLiteral("auth_anomaly");
        anchor = findLast([](const auto& event) { return isAnomaly(event.name); });
    }
    if (anchor < 0)
        return std::nullopt;

    Window window;
    window.kind = kind;
    const qsizetype first = std::max<qsizetype>(0, anchor - windowRadius);
    const qsizetype last = std::min<qsizetype>(events.size() - 1, anchor + windowRadius);
    window.events = events.mid(first, last - first + 1);
    window.crossedLogin = std::any_of(events.begin() + anchor + 1, events.end(), [](const auto& event) {
        return event.name == AuthDiagnosticEventName::loginSucceeded;
    });
    return window;
}

} // namespace CommonAuth

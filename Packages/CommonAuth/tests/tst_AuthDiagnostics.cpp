#include <CommonAuth/AuthDiagnostics.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInformation>

#include <sys/stat.h>

using namespace CommonAuth;
using Name = AuthDiagnosticEventName;

namespace {

const QDateTime start = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);

// A journal in a folder of its own, with a clock the test moves.
struct Journal {
    QDateTime now = start;
    QString directory;
    AuthDiagnostics diagnostics{false, [this] { return now; }};

    explicit Journal(const QString& name, bool configured = true)
        : directory(TestSupport::scratchPath(QStringLiteral("journal-") + name)) {
        if (configured)
            diagnostics.configure(directory, QStringLiteral("mac_main_app"));
    }

    QString file() const { return directory + QStringLiteral("/auth-diagnostics.json"); }

    // The events in the file, after every queued write.
    QJsonArray events() {
        diagnostics.feedbackFields();
        QFile journal(file());
        if (!journal.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(journal.readAll()).array();
    }

    void write(const QList<QPair<qint64, Name>>& secondsAgoAndNames) {
        QJsonArray array;
        for (const auto& [secondsAgo, name] : secondsAgoAndNames)
            array.append(QJsonObject{
                {QStringLiteral("timestamp"), double(now.addSecs(-secondsAgo).toMSecsSinceEpoch())},
                {QStringLiteral("name"), authDiagnosticEventNameRawValue(name)},
                {QStringLiteral("processRole"), QStringLiteral("mac_helper")}});
        QFile journal(file());
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(QJsonDocument(array).toJson());
    }
};

} // namespace

class tst_AuthDiagnostics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingIsKeptBeforeConfiguration() {
        Journal journal(QStringLiteral("unconfigured"), false);
        journal.diagnostics.record(Name::refreshAttempted);
        QVERIFY(journal.diagnostics.feedbackFields().isEmpty());
        QVERIFY(!QFile::exists(journal.file()));
    }

    void theFileIsOwnerOnly() {
        Journal journal(QStringLiteral("mode"));
        journal.diagnostics.record(Name::refreshAttempted);
        QCOMPARE(journal.events().size(), 1);
        struct stat info {};
        ::stat(QFile::encodeName(journal.file()).constData(), &info);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    void repeatedEventsAreWrittenOncePerFiveMinutes_data() {
        QTest::addColumn<qint64>("secondsApart");
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<int>("entries");
        QTest::newRow("10 s apart") << qint64(10) << 500 << 1;
        QTest::newRow("301 s apart") << qint64(301) << 500 << 2;
        QTest::newRow("another status") << qint64(10) << 503 << 2;
    }

    void repeatedEventsAreWrittenOncePerFiveMinutes() {
        QFETCH(qint64, secondsApart);
        QFETCH(int, secondStatus);
        QFETCH(int, entries);
        Journal journal(QString::fromLatin1(QTest::currentDataTag()));
        journal.diagnostics.record(Name::refreshTransientFailure, QStringLiteral("server_rejection"), 500);
        journal.events();
        journal.now = journal.now.addSecs(secondsApart);
        journal.diagnostics.record(Name::refreshTransientFailure, QStringLiteral("server_rejection"),
                                   secondStatus);
        QCOMPARE(journal.events().size(), entries);
    }

    void keepsTheNewest128() {
        Journal journal(QStringLiteral("cap"));
        QList<QPair<qint64, Name>> old;
        for (int i = 0; i < 128; ++i)
            old.append({qint64(1000 - i), i == 0 ? Name::appWake : Name::refreshAttempted});
        journal.write(old);
        journal.diagnostics.record(Name::loginSucceeded);
        const QJsonArray events = journal.events();
        QCOMPARE(events.size(), 128);
        QCOMPARE(events.first()[QStringLiteral("name")].toString(), QStringLiteral("auth.refresh_attempted"));
        QCOMPARE(events.last()[QStringLiteral("name")].toString(), QStringLiteral("auth.login_succeeded"));
    }

    void dropsEventsOlderThanSevenDays() {
        Journal journal(QStringLiteral("retention"));
        journal.write({{7 * 24 * 3600 + 60, Name::appWake}, {7 * 24 * 3600 - 3600, Name::appSleep}});
        journal.diagnostics.record(Name::appForeground);
        const QJsonArray events = journal.events();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0][QStringLiteral("name")].toString(), QStringLiteral("app.sleep"));
    }

    void onlyAllowedValuesAreStored_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("tokenState");
        QTest::addColumn<QString>("storedRole");
        QTest::addColumn<QString>("storedReason");
        QTest::addColumn<int>("storedStatus"); // 0: left out
        QTest::addColumn<QString>("storedTokenState");
        QTest::newRow("free text") << "mac_helper"
                                   << "Connection refused by 10.0.0.1" << 500 << "applied"
                                   << "mac_helper"
                                   << "other" << 500 << "applied";
        QTest::newRow("keychain status") << "mac_main_app"
                                         << "status(-25308)" << 100 << "stale"
                                         << "mac_main_app"
                                         << "status(-25308)" << 100 << "stale";
        QTest::newRow("empty status") << "mac_helper"
                                      << "status()" << 599 << "absent"
                                      << "mac_helper"
                                      << "other" << 599 << "absent";
        QTest::newRow("out of range") << "someone"
                                      << "satisfied_expensive_false_constrained_true" << 99 << "half"
                                      << "unknown"
                                      << "satisfied_expensive_false_constrained_true" << 0 << "unknown";
        QTest::newRow("too high") << "ios_main_app"
                                  << "transport" << 600 << "confirmed_absent"
                                  << "ios_main_app"
                                  << "transport" << 0 << "confirmed_absent";
    }

    void onlyAllowedValuesAreStored() {
        QFETCH(QString, role);
        QFETCH(QString, reason);
        QFETCH(int, status);
        QFETCH(QString, tokenState);
        QFETCH(QString, storedRole);
        QFETCH(QString, storedReason);
        QFETCH(int, storedStatus);
        QFETCH(QString, storedTokenState);
        Journal journal(QString::fromLatin1(QTest::currentDataTag()), false);
        journal.diagnostics.configure(journal.directory, role);
        journal.diagnostics.record(Name::credentialClearRejected, reason, status, tokenState);
        const QJsonObject event = journal.events().first().toObject();
        QCOMPARE(event[QStringLiteral("processRole")].toString(), storedRole);
        QCOMPARE(event[QStringLiteral("reason")].toString(), storedReason);
        QCOMPARE(event.contains(QStringLiteral("statusCode")), storedStatus != 0);
        if (storedStatus != 0)
            QCOMPARE(event[QStringLiteral("statusCode")].toInt(), storedStatus);
        QCOMPARE(event[QStringLiteral("tokenState")].toString(), storedTokenState);
        QCOMPARE(event[QStringLiteral("timestamp")].toDouble(), double(start.toMSecsSinceEpoch()));
    }

    void anUnreadableFileIsReplaced_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("unknown-name")
            << QByteArray(R"([{"timestamp":1,"name":"auth.unheard_of","processRole":"mac_helper"}])");
        QTest::newRow("timestamp-beyond-any-date")
            << QByteArray(R"([{"timestamp":1e300,"name":"app.wake","processRole":"mac_helper"}])");
    }

    void anUnreadableFileIsReplaced() {
        QFETCH(QByteArray, content);
        Journal journal(QStringLiteral("unreadable-") + QString::fromLatin1(QTest::currentDataTag()));
        QFile file(journal.file());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY(journal.diagnostics.feedbackFields().isEmpty());
        journal.diagnostics.record(Name::appWake);
        QCOMPARE(journal.events().size(), 1);
    }

    void incidentWindows_data() {
        QTest::addColumn<QList<int>>("names"); // oldest first
        QTest::addColumn<QString>("kind");     // empty: no window
        QTest::addColumn<int>("windowSize");
        QTest::addColumn<bool>("crossedLogin");
        const int refreshFailure = int(Name::refreshTransientFailure);
        const int cleared = int(Name::credentialCleared);
        const int logout = int(Name::explicitLogout);
        const int attempt = int(Name::refreshAttempted);
        const int login = int(Name::loginSucceeded);

        QTest::newRow("nothing but a logout after it")
            << QList<int>{refreshFailure, cleared, logout} << QString() << 0 << false;
        QTest::newRow("no incident") << QList<int>{attempt, login} << QString() << 0 << false;
        QTest::newRow("anomaly") << QList<int>{attempt, refreshFailure, attempt} << "auth_anomaly" << 3
                                 << false;
        QTest::newRow("a clear is the anchor wherever it is")
            << QList<int>{logout, cleared, refreshFailure} << "automatic_auth_loss" << 2 << false;
        QList<int> long_(40, attempt);
        long_ << cleared << attempt << attempt << attempt;
        QTest::newRow("sixteen either side") << long_ << "automatic_auth_loss" << 20 << false;
        QList<int> crossed{cleared};
        crossed << QList<int>(19, attempt) << login;
        QTest::newRow("login beyond the window") << crossed << "automatic_auth_loss" << 17 << true;
    }

    void incidentWindows() {
        QFETCH(QList<int>, names);
        QFETCH(QString, kind);
        QFETCH(int, windowSize);
        QFETCH(bool, crossedLogin);
        Journal journal(
            QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QList<QPair<qint64, Name>> events;
        for (int i = 0; i < names.size(); ++i)
            events.append({qint64(names.size() - i), Name(names[i])});
        journal.write(events);

        const auto fields = journal.diagnostics.feedbackFields();
        if (kind.isEmpty()) {
            QVERIFY(fields.isEmpty());
            return;
        }
        QCOMPARE(fields.value(QStringLiteral("auth_diagnostics_schema")), QStringLiteral("1"));
        QCOMPARE(fields.value(QStringLiteral("auth_diagnostics_scope")), QStringLiteral("installation"));
        QCOMPARE(fields.value(QStringLiteral("auth_diagnostics_incident_kind")), kind);
        QCOMPARE(fields.value(QStringLiteral("auth_diagnostics_crossed_login")),
                 crossedLogin ? QStringLiteral("true") : QStringLiteral("false"));
        QCOMPARE(
            QJsonDocument::fromJson(fields.value(QStringLiteral("auth_diagnostics")).toUtf8()).array().size(),
            windowSize);
    }

    void theNetworkMonitorRecordsThePathItStartsOn() {
        // Qt's network information backends come with Qt (glib, NetworkManager); the monitor reports the
        // path it finds as soon as it starts, from inside configure().
        const QString directory = TestSupport::scratchPath(QStringLiteral("journal-monitor"));
        AuthDiagnostics diagnostics(true);
        diagnostics.configure(directory, QStringLiteral("mac_helper"));
        QVERIFY(QNetworkInformation::instance());
        diagnostics.feedbackFields();
        QFile file(directory + QStringLiteral("/auth-diagnostics.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray events = QJsonDocument::fromJson(file.readAll()).array();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0][QStringLiteral("name")].toString(), QStringLiteral("network.path_changed"));
        const QString reason = events[0][QStringLiteral("reason")].toString();
        QVERIFY2(reason.endsWith(QStringLiteral("_constrained_false")) &&
                     AuthDiagnosticEvent::safeReason(reason) == reason,
                 qPrintable(reason));
    }

    void networkReasonsFollowTheirPattern() {
        QCOMPARE(AuthDiagnostics::networkPathReason(true, false, false),
                 QStringLiteral("satisfied_expensive_false_constrained_false"));
        QCOMPARE(AuthDiagnostics::networkPathReason(false, true, false),
                 QStringLiteral("unsatisfied_expensive_true_constrained_false"));
        QCOMPARE(AuthDiagnosticEvent::safeReason(AuthDiagnostics::networkPathReason(false, true, true)),
                 AuthDiagnostics::networkPathReason(false, true, true));
    }
};

ORVO_TEST_MAIN(tst_AuthDiagnostics)
#include "tst_AuthDiagnostics.moc"

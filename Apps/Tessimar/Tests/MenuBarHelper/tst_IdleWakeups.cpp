#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <X11/keysym.h>
#include <map>

using OrvoKeyboard::AppConfig;
using TestSupport::HelperEndToEnd;
using TestSupport::StandInSpeechService;

namespace {

constexpr int measuredMilliseconds = 10'000;
constexpr qint64 periodicAllowance = 150;

// How often each thread of a process was given a processor so far, by thread name and id: the third field
// of its schedstat, which every wake-up of the thread raises.
std::map<QString, qint64> timesRun(qint64 pid) {
    std::map<QString, qint64> runs;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (!schedstat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = schedstat.readAll().simplified().split(' ');
        if (fields.size() >= 3)
            runs[QString::fromUtf8(comm.readAll().trimmed()) + QLatin1Char('/') + task] =
                fields.at(2).toLongLong();
    }
    return runs;
}

// The helper's wake-ups over 10 s of idle, in all and by thread.
struct Wakeups {
    qint64 total = 0;
    QString byThread;
};

Wakeups idleWakeups(qint64 pid) {
    const std::map<QString, qint64> before = timesRun(pid);
    QTest::qWait(measuredMilliseconds);
    const std::map<QString, qint64> after = timesRun(pid);
    Wakeups wakeups;
    for (const auto& [thread, count] : after) {
        const auto earlier = before.find(thread);
        const qint64 woke = count - (earlier == before.end() ? 0 : earlier->second);
        wakeups.total += woke;
        if (woke > 0)
            wakeups.byThread += QStringLiteral(" %1=%2").arg(thread).arg(woke);
    }
    return wakeups;
}

} // namespace

// The real helper left idle after a session of every kind of dictation (held, hands-free, cancelled with
// Escape, failed with the speech service down and retried, a voice edit, a translation) wakes no more often
// than it does fresh: what a dictation starts (the output streams of its sound cues, the overlay's timers,
// the sockets it watches) ends with it. Wake-ups are the times each of its threads was given a processor;
// a focus change anywhere on the desktop wakes its focus tracker, so the test runs alone.
class tst_IdleWakeups : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperEndToEnd> m_desktop;

    TestSupport::XTestInput& user() { return m_desktop->user(); }

    bool overlayShown() { return m_desktop->windows().isShown(HelperEndToEnd::overlayTitle); }

    // The field holds `refined` and the overlay has gone: the dictation is over.
    void verifyInserted(const QString& refined) {
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->fields().text("single"), refined, 60'000);
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), 60'000);
        QVERIFY(m_desktop->settle());
    }

    void prepareField(const QString& text = {}) {
        QVERIFY(m_desktop->fields().set("single", text));
        QVERIFY(m_desktop->fields().send("focus single"));
    }

    void speak() {
        const auto speech = m_desktop->playSpeech();
        QVERIFY(speech->waitForFinished(60'000));
    }

    void holdAndSpeak() {
        user().press(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(overlayShown(), 60'000);
        speak();
        user().release(XK_Control_R);
    }

    // Right Ctrl with `key`: the hands-free chord (Space) or the translation's (Shift), which start a
    // recording that goes on with no key held, and end it.
    void chord(quint32 key) {
        user().press(XK_Control_R);
        user().tap(key);
        user().release(XK_Control_R);
    }

private Q_SLOTS:
    void initTestCase() {
        // A selection in the field makes the dictation a voice edit of it.
        TessimarCore::ShortcutConfiguration shortcuts =
            TessimarCore::ShortcutConfiguration::defaultConfiguration();
        shortcuts.voiceInputEnabled = true;
        shortcuts.voiceEditEnabled = true;
        shortcuts.save(AppConfig::appGroupId());
        m_desktop = std::make_unique<HelperEndToEnd>();
        QVERIFY2(m_desktop->start(), qPrintable(m_desktop->failure()));
        QTRY_VERIFY_WITH_TIMEOUT(overlayShown(), 60'000);
        user().tap(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), 60'000);
    }

    void cleanupTestCase() {
        QVERIFY2(m_desktop->stopHelper(), qPrintable(m_desktop->failure()));
        m_desktop.reset();
    }

    void sessionLeavesNothingAwake() {
        const qint64 pid = m_desktop->helper().processId();
        // Its start's own work (the audio warm-up, the first network round trips) is over by now.
        QTest::qWait(5000);
        const Wakeups fresh = idleWakeups(pid);
        qInfo("fresh helper, idle for 10 s: %lld wake-ups:%s", fresh.total, qPrintable(fresh.byThread));

        // Held.
        prepareField();
        m_desktop->scriptDictation(QStringLiteral("held from the idle test"),
                                   QStringLiteral("Held from the idle test"));
        holdAndSpeak();
        verifyInserted(QStringLiteral("Held from the idle test"));
        if (QTest::currentTestFailed())
            return;

        // Hands-free.
        prepareField();
        m_desktop->scriptDictation(QStringLiteral("hands free from the idle test"),
                                   QStringLiteral("Hands free from the idle test"));
        chord(XK_space);
        QTRY_VERIFY_WITH_TIMEOUT(overlayShown(), 60'000);
        speak();
        chord(XK_space);
        verifyInserted(QStringLiteral("Hands free from the idle test"));
        if (QTest::currentTestFailed())
            return;

        // Escape while the key is held.
        prepareField();
        user().press(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(overlayShown(), 60'000);
        user().tap(XK_Escape);
        user().release(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), 60'000);
        QVERIFY(m_desktop->settle());

        // The speech service down: the dictation fails and offers a retry, which goes through once it is
        // back.
        prepareField();
        m_desktop->speech().clearScript();
        m_desktop->speech().onConnect({StandInSpeechService::Action::drop()});
        m_desktop->backEnd().setHandler("POST", QStringLiteral("llm-proxy/v1/refine"),
                                        [](const TestSupport::RecordedRequest&) {
                                            return TestSupport::StandInReply::json(503, QJsonObject{});
                                        });
        holdAndSpeak();
        std::optional<QPoint> retry;
        QTRY_VERIFY_WITH_TIMEOUT((retry = TestSupport::AccessibleApplication(pid).middleOf(
                                      QStringLiteral("Retry"), QStringLiteral("push button"))),
                                 60'000);
        m_desktop->speech().onConnect({});
        m_desktop->scriptDictation(QStringLiteral("retried from the idle test"),
                                   QStringLiteral("Retried from the idle test"));
        user().movePointer(*retry);
        user().click(1);
        verifyInserted(QStringLiteral("Retried from the idle test"));
        if (QTest::currentTestFailed())
            return;

        // A voice edit of a selection.
        prepareField(QStringLiteral("the text to edit"));
        QVERIFY(m_desktop->fields().send("select single 0 16"));
        m_desktop->scriptDictation(QStringLiteral("make it shorter"), QStringLiteral("The edited text"));
        holdAndSpeak();
        verifyInserted(QStringLiteral("The edited text"));
        if (QTest::currentTestFailed())
            return;

        // A translation.
        prepareField();
        m_desktop->scriptDictation(QStringLiteral("translated from the idle test"),
                                   QStringLiteral("Translated from the idle test"));
        chord(XK_Shift_L);
        QTRY_VERIFY_WITH_TIMEOUT(overlayShown(), 60'000);
        speak();
        chord(XK_Shift_L);
        verifyInserted(QStringLiteral("Translated from the idle test"));
        if (QTest::currentTestFailed())
            return;

        QTest::qWait(5000);
        const Wakeups after = idleWakeups(pid);
        qInfo("after the session, idle for 10 s: %lld wake-ups:%s", after.total, qPrintable(after.byThread));
        // Either window may hold the helper's periodic work: the token refresh once a minute reads the
        // keyring (some 70 wake-ups of its worker and bus threads). Something left running wakes it every few
        // milliseconds: hundreds.
        QVERIFY2(after.total <= 3 * fresh.total + periodicAllowance,
                 qPrintable(QStringLiteral("fresh %1:%2; after the session %3:%4")
                                .arg(fresh.total)
                                .arg(fresh.byThread)
                                .arg(after.total)
                                .arg(after.byThread)));
    }
};

ORVO_TEST_MAIN(tst_IdleWakeups)
#include "tst_IdleWakeups.moc"

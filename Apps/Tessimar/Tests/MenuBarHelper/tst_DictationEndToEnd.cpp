#include <Shared/Config/AppConfig.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <X11/keysym.h>

using OrvoKeyboard::AppConfig;
using TestSupport::HelperEndToEnd;

// The real helper program in a desktop of its own, as a user dictates into another program's field with
// the trigger key (Right Ctrl) and as the main program hears of it.
class tst_DictationEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperEndToEnd> m_desktop;

    QStringList overlayEntries() const { return m_desktop->windows().entries(HelperEndToEnd::overlayTitle); }

private Q_SLOTS:
    void initTestCase() {
        m_desktop = std::make_unique<HelperEndToEnd>();
        QVERIFY2(m_desktop->start(), qPrintable(m_desktop->failure()));
    }

    void cleanupTestCase() {
        QVERIFY(m_desktop->stopHelper());
        m_desktop.reset();
    }

    void init() {
        QVERIFY(m_desktop->fields().set("single", QString()));
        QVERIFY(m_desktop->fields().send("focus single"));
        m_desktop->clearReceived();
    }

    // Once its services are up the helper tells the user which key dictates, in the overlay; Escape puts
    // it away. Runs first: the hint comes once per start.
    void startsWithTheOnboardingHint() {
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        m_desktop->user().tap(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        // The window log began before the helper did.
        QCOMPARE(overlayEntries(), (QStringList{QStringLiteral("mapped ") + HelperEndToEnd::overlayTitle,
                                                QStringLiteral("unmapped ") + HelperEndToEnd::overlayTitle}));
        QCOMPARE(m_desktop->helper().state(), QProcess::Running);
    }

    // Escape while the trigger key is held cancels: the overlay came and went, nothing reached the field
    // and the main program heard of no dictation.
    void escapeCancels() {
        m_desktop->windows().clear();
        TestSupport::XTestInput& user = m_desktop->user();
        user.press(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        user.tap(XK_Escape);
        user.release(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        QVERIFY(m_desktop->settle());
        QCOMPARE(overlayEntries(), (QStringList{QStringLiteral("mapped ") + HelperEndToEnd::overlayTitle,
                                                QStringLiteral("unmapped ") + HelperEndToEnd::overlayTitle}));
        QCOMPARE(m_desktop->fields().text("single"), QString());
        QVERIFY(m_desktop->received(AppConfig::transcriptionCompleteNotification()).isEmpty());
    }
};

ORVO_TEST_MAIN(tst_DictationEndToEnd)
#include "tst_DictationEndToEnd.moc"

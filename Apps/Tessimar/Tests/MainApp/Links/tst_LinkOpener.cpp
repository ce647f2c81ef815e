#include "LinkOpeningDesktop.h"

#include <CommonKit/BundleInfo.h>
#include <Shared/InterProcess/ProcessHandle.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/XTestInput.h>

#include <QApplication>
#include <QClipboard>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <MainApp/Views/Links/LinkOpenFailureWindow.h>
#include <MainApp/Views/Links/LinkOpener.h>
#include <X11/keysym.h>
#include <csignal>

using OrvoKeyboard::LinkOpener;
using OrvoKeyboard::LinkOpenFailureWindow;
using TestSupport::findItem;
using TestSupport::shownText;
using namespace std::chrono_literals;

namespace {

TestSupport::PrivateXDisplay* display = nullptr;
constexpr int limit = 60'000;

const QUrl webPage(QStringLiteral("https://orvokeyboard.com/privacy.html"));
const QUrl mail(
    QStringLiteral("mailto:support@orvokeyboard.com?subject=OrvoKeyboard%20Feedback&body=Hello%20there"));
const QString mailAddress = QStringLiteral("support@orvokeyboard.com");

// How the test's desktop opens links.
enum class Desktop { nothing, browser, mailProgram, failingBrowser, noOpener, openerThatKeepsRunning };

void setUp(LinkOpeningDesktop& desktop, Desktop kind) {
    switch (kind) {
    case Desktop::nothing:
        break;
    case Desktop::browser:
        desktop.installHandler({QStringLiteral("http"), QStringLiteral("https")});
        break;
    case Desktop::mailProgram:
        desktop.installHandler({QStringLiteral("mailto")});
        break;
    case Desktop::failingBrowser:
        desktop.installHandler({QStringLiteral("https")}, 1);
        break;
    case Desktop::noOpener:
        desktop.removeOpener();
        break;
    case Desktop::openerThatKeepsRunning:
        desktop.replaceOpener(0, 60s);
        break;
    }
}

// The shown text of the message's item `name`.
QString shown(LinkOpenFailureWindow& window, const QString& name) {
    return shownText(findItem(window.window()->contentItem(), name));
}

} // namespace

Q_DECLARE_METATYPE(Desktop)

// The main program's one opener of links, against the desktop's own opener (xdg-open) in a desktop of
// the test's own: where no browser or mail program can be started, a message in a window of its own names
// the address to copy; where one starts, nothing shows.
class tst_LinkOpener : public QObject {
    Q_OBJECT

    // Opens as `press` does and waits until the opener settled; false when it never did.
    static bool settle(LinkOpener& opener, const std::function<void()>& press,
                       QList<QVariantList>& outcomes) {
        QSignalSpy settled(&opener, &LinkOpener::settled);
        press();
        if (!settled.wait(limit))
            return false;
        outcomes = settled;
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.linkopener%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
    }

    void openingALink_data() {
        QTest::addColumn<Desktop>("desktop");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("opens");
        // What the message names, and the title it has.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("title");
        const QString noBrowser = QStringLiteral("No web browser could be started");
        const QString noMailProgram = QStringLiteral("No mail program could be started");
        QTest::addRow("a web page where no program is set up")
            << Desktop::nothing << webPage << false << webPage.toString() << noBrowser;
        QTest::addRow("a mail where no program is set up")
            << Desktop::nothing << mail << false << mailAddress << noMailProgram;
        QTest::addRow("a mail where only a browser is set up")
            << Desktop::browser << mail << false << mailAddress << noMailProgram;
        QTest::addRow("a web page whose browser fails")
            << Desktop::failingBrowser << webPage << false << webPage.toString() << noBrowser;
        QTest::addRow("a web page on a desktop without its opener")
            << Desktop::noOpener << webPage << false << webPage.toString() << noBrowser;
        QTest::addRow("a web page with a browser") << Desktop::browser << webPage << true << ""
                                                   << "";
        QTest::addRow("a mail with a mail program") << Desktop::mailProgram << mail << true << ""
                                                    << "";
        QTest::addRow("a web page whose opener runs the browser until it ends")
            << Desktop::openerThatKeepsRunning << webPage << true << ""
            << "";
    }
    void openingALink() {
        QFETCH(Desktop, desktop);
        QFETCH(QUrl, url);
        QFETCH(bool, opens);
        QFETCH(QString, address);
        QFETCH(QString, title);
        LinkOpeningDesktop links;
        QVERIFY2(links.isReady(), qPrintable(links.failure()));
        setUp(links, desktop);
        LinkOpener opener;
        QList<QVariantList> outcomes;
        QVERIFY(settle(
            opener, [&] { opener.open(url); }, outcomes));
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().at(0).toUrl(), url);
        QCOMPARE(outcomes.first().at(1).toBool(), opens);
        // The program or the stand-in opener got the address as given.
        if (desktop != Desktop::nothing && desktop != Desktop::noOpener)
            QCOMPARE(links.opened(),
                     opens || desktop == Desktop::failingBrowser ? QList<QUrl>{url} : QList<QUrl>{});
        if (opens) {
            QVERIFY(!opener.failureWindow());
            return;
        }
        LinkOpenFailureWindow* failure = opener.failureWindow();
        QVERIFY(failure && failure->window());
        QVERIFY(QTest::qWaitForWindowExposed(failure->window()));
        QVERIFY(failure->window()->errors().isEmpty());
        QCOMPARE(failure->window()->title(), title);
        QCOMPARE(shown(*failure, QStringLiteral("linkOpenFailureTitle")), title);
        QCOMPARE(shown(*failure, QStringLiteral("linkOpenFailureAddress")), address);
    }

    // An opener that still runs the browser when the program's opener goes (the program quits) is left to
    // run on its own: the browser stays open, and nothing is destroyed while it runs.
    void anOpenerThatOutlivesTheProgramsOpenerRunsOn() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QProcess")));
        LinkOpeningDesktop links;
        QVERIFY2(links.isReady(), qPrintable(links.failure()));
        setUp(links, Desktop::openerThatKeepsRunning);
        {
            LinkOpener opener;
            QList<QVariantList> outcomes;
            QVERIFY(settle(
                opener, [&] { opener.open(webPage); }, outcomes));
            QCOMPARE(outcomes.first().at(1).toBool(), true);
        }
        const qint64 running = links.standInOpenerProcess();
        QVERIFY(running > 0);
        const std::optional<OrvoKeyboard::ProcessHandle> process =
            OrvoKeyboard::ProcessHandle::open(pid_t(running));
        QVERIFY(process);
        QVERIFY(!process->hasExited());
        // A child of this program, ended and reaped here.
        QVERIFY(process->signal(SIGKILL));
        QVERIFY(process->waitForExit(std::chrono::milliseconds(limit)));
        QVERIFY(process->reap());
    }

    // A support mail goes to the mail program, else to the web page; when neither opens, the message
    // names the mail's address.
    void theFirstAddressThatOpens_data() {
        QTest::addColumn<Desktop>("desktop");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QList<QUrl>>("handled");
        QTest::addRow("a mail program takes the mail") << Desktop::mailProgram << true << QList<QUrl>{mail};
        QTest::addRow("without one, the browser takes the page")
            << Desktop::browser << true << QList<QUrl>{webPage};
        QTest::addRow("with neither, the message names the mail")
            << Desktop::nothing << false << QList<QUrl>{};
    }
    void theFirstAddressThatOpens() {
        QFETCH(Desktop, desktop);
        QFETCH(bool, opens);
        QFETCH(QList<QUrl>, handled);
        LinkOpeningDesktop links;
        QVERIFY2(links.isReady(), qPrintable(links.failure()));
        setUp(links, desktop);
        LinkOpener opener;
        QList<QVariantList> outcomes;
        QVERIFY(settle(
            opener,
            [&] {
                opener.openFirst({mail, webPage});
            },
            outcomes));
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().at(1).toBool(), opens);
        QCOMPARE(links.opened(), handled);
        QCOMPARE(opener.failureWindow() != nullptr, !opens);
        if (!opens) {
            QCOMPARE(outcomes.first().at(0).toUrl(), mail);
            QCOMPARE(opener.failureWindow()->viewModel().address(), mailAddress);
        }
    }

    // Copy puts the address on the clipboard and says so; Close and Escape put the message away, and the
    // next link that fails brings it back with its own address.
    void theMessageCopiesAndCloses() {
        LinkOpeningDesktop links;
        QVERIFY2(links.isReady(), qPrintable(links.failure()));
        LinkOpener opener;
        QList<QVariantList> outcomes;
        QVERIFY(settle(
            opener, [&] { opener.open(mail); }, outcomes));
        LinkOpenFailureWindow* failure = opener.failureWindow();
        QVERIFY(failure);
        QVERIFY(QTest::qWaitForWindowExposed(failure->window()));
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user had"));
        QQuickItem* copy = findItem(failure->window()->contentItem(), QStringLiteral("linkOpenFailureCopy"));
        QVERIFY(copy);
        QCOMPARE(copy->property("text").toString(), QStringLiteral("Copy"));
        QTest::mouseClick(failure->window(), Qt::LeftButton, {},
                          copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), mailAddress, limit);
        QCOMPARE(copy->property("text").toString(), QStringLiteral("Copied"));

        QQuickItem* close =
            findItem(failure->window()->contentItem(), QStringLiteral("linkOpenFailureClose"));
        QVERIFY(close);
        QTest::mouseClick(failure->window(), Qt::LeftButton, {},
                          close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(!failure->window()->isVisible(), limit);

        QVERIFY(settle(
            opener, [&] { opener.open(webPage); }, outcomes));
        QCOMPARE(opener.failureWindow(), failure);
        QTRY_VERIFY_WITH_TIMEOUT(failure->window()->isExposed(), limit);
        QCOMPARE(shown(*failure, QStringLiteral("linkOpenFailureAddress")), webPage.toString());
        QCOMPARE(copy->property("text").toString(), QStringLiteral("Copy"));
        failure->window()->requestActivate();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), failure->window(), limit);
        // The user's key through the X server: Qt Test's own key events for a window that the press hides
        // left an event of Qt's behind, reported as a leak at the program's end on a slow machine.
        TestSupport::XTestInput keys;
        QVERIFY(keys.isConnected());
        keys.tap(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!failure->window()->isVisible(), limit);
    }

    // The message stands above the window the link was pressed in.
    void theMessageStandsAboveTheWindowOfTheLink() {
        LinkOpeningDesktop links;
        QVERIFY2(links.isReady(), qPrintable(links.failure()));
        QQuickView page;
        page.resize(400, 300);
        page.show();
        page.requestActivate();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &page, limit);
        LinkOpener opener;
        QList<QVariantList> outcomes;
        QVERIFY(settle(
            opener, [&] { opener.open(webPage); }, outcomes));
        QVERIFY(opener.failureWindow());
        QCOMPARE(opener.failureWindow()->window()->transientParent(), &page);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_LinkOpener, QApplication>(argc, argv, display);
}

#include "tst_LinkOpener.moc"

#include "ClipboardManagerProcess.h"
#include "ClipboardOwnerProcess.h"

#include <CommonKit/WorkerThread.h>
#include <TestSupport/Await.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/X11ClipboardReader.h>
#include <X11/keysym.h>
#include <algorithm>

using namespace OrvoKeyboardHelper;
using TestSupport::HelperEndToEnd;

namespace {

const QString terminalTitle = QStringLiteral("dictation target");

// xterm whose shell takes the keys raw and writes every byte it gets to a file.
class ReceivingTerminal {
public:
    ReceivingTerminal() {
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral("xterm"),
                        {QStringLiteral("-title"), terminalTitle, QStringLiteral("-e"), QStringLiteral("sh"),
                         QStringLiteral("-c"),
                         QStringLiteral("stty raw -echo; : > '%1'; exec cat > '%2'")
                             .arg(m_files.filePath(QStringLiteral("ready")), received())});
    }
    ~ReceivingTerminal() {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    bool isRunning() const { return QFile::exists(m_files.filePath(QStringLiteral("ready"))); }
    QByteArray bytes() const {
        QFile file(received());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString received() const { return m_files.filePath(QStringLiteral("received")); }

    QTemporaryDir m_files;
    QProcess m_process;
};

// Every target of the clipboard with its bytes and type, in one order; nothing while nobody holds it.
std::optional<QList<PasteboardSnapshot::Representation>> clipboardContents() {
    const X11ClipboardReader::Result read = TestSupport::await(CommonKit::onWorkerThread([] {
        return X11ClipboardReader::read(QStringLiteral("CLIPBOARD"), X11ClipboardReader::uptime() + 30);
    }));
    if (!read.snapshot || read.snapshot->items.size() != 1)
        return std::nullopt;
    QList<PasteboardSnapshot::Representation> representations = read.snapshot->items.first();
    std::sort(representations.begin(), representations.end(),
              [](const auto& left, const auto& right) { return left.type < right.type; });
    return representations;
}

} // namespace

// The real helper on a desktop with a clipboard manager: after a dictation's paste the helper itself
// serves the user's clipboard, which it gave back; when the helper ends, the clipboard stays.
class tst_ClipboardAtHelperExit : public QObject {
    Q_OBJECT

    std::unique_ptr<Testing::ClipboardManagerProcess> m_manager;
    std::unique_ptr<HelperEndToEnd> m_desktop;

    // Holds the trigger key while the speech plays; the refined text arrives in the terminal after what
    // it had.
    void dictateInto(const ReceivingTerminal& terminal, const QString& refined) {
        const QByteArray expected = terminal.bytes() + refined.toUtf8();
        m_desktop->scriptDictation(refined.toLower(), refined);
        m_desktop->windows().clear();
        TestSupport::XTestInput& user = m_desktop->user();
        // A helper just started watches the trigger key once its audio recovery is done, which a loaded
        // machine may hold up past the store's readiness: a press before that is not seen, and the user
        // presses again.
        for (int press = 0; press < 4; ++press) {
            user.press(XK_Control_R);
            if (QTest::qWaitFor([&] { return m_desktop->windows().isShown(HelperEndToEnd::overlayTitle); },
                                15'000))
                break;
            user.release(XK_Control_R);
        }
        QVERIFY(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle));
        const auto speech = m_desktop->playSpeech();
        QVERIFY(speech->waitForFinished(60'000));
        user.release(XK_Control_R);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes(), expected, 60'000);
    }

private Q_SLOTS:
    void initTestCase() {
        m_desktop = std::make_unique<HelperEndToEnd>();
        QVERIFY2(m_desktop->start(), qPrintable(m_desktop->failure()));
        m_manager = std::make_unique<Testing::ClipboardManagerProcess>();
        QVERIFY(m_manager->waitUntilReady());
    }

    void cleanupTestCase() {
        m_desktop.reset();
        m_manager.reset();
    }

    void theUsersClipboardOutlivesTheHelper() {
        // Text and an image the user copied in another program, in the order the reader lists them.
        const QList<PasteboardSnapshot::Representation> copied{
            {QStringLiteral("UTF8_STRING"), QByteArrayLiteral("the user's own words"),
             QStringLiteral("UTF8_STRING"), 8},
            {QStringLiteral("image/png"), Testing::pngImage(), QStringLiteral("image/png"), 8}};
        Testing::ClipboardOwnerProcess owner;
        QVERIFY(owner.own(copied));
        ReceivingTerminal terminal;
        QTRY_VERIFY_WITH_TIMEOUT(terminal.isRunning() && m_desktop->windows().isShown(terminalTitle), 60'000);
        QVERIFY(m_desktop->windows().activate(terminalTitle));
        QTRY_COMPARE_WITH_TIMEOUT(FrontApplication::shared().localizedName(), QStringLiteral("XTerm"),
                                  60'000);

        // A dictation into the terminal goes in by a paste, after which the helper gives the clipboard back.
        dictateInto(terminal, QStringLiteral("Kept after the end"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(owner.lost());
        QTRY_COMPARE_WITH_TIMEOUT(clipboardContents(), std::optional(copied), 60'000);

        // The helper ends as the desktop ends it; the clipboard manager serves what the user had.
        QVERIFY2(m_desktop->stopHelper(), qPrintable(m_desktop->failure()));
        QTRY_COMPARE_WITH_TIMEOUT(clipboardContents(), std::optional(copied), 30'000);

        // Started again, as after an audio recovery, the helper takes the manager's clipboard for a paste
        // and gives it back the same way.
        QVERIFY2(m_desktop->restartHelper(), qPrintable(m_desktop->failure()));
        dictateInto(terminal, QStringLiteral("Kept after the end and again"));
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(clipboardContents(), std::optional(copied), 60'000);
    }
};

ORVO_TEST_MAIN(tst_ClipboardAtHelperExit)
#include "tst_ClipboardAtHelperExit.moc"

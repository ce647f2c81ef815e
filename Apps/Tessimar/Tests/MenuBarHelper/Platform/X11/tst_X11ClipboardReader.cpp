#include "UnrulyClipboardOwnerProcess.h"

#include <CommonKit/WorkerThread.h>
#include <TestSupport/Await.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <Platform/X11/PasteboardSnapshotReader.h>
#include <Platform/X11/X11ClipboardReader.h>
#include <sys/resource.h>

using namespace OrvoKeyboardHelper;

namespace {

using Read = std::function<X11ClipboardReader::Result(double deadline)>;

// The process's resident set now, and the most it ever held, in MiB.
double residentMiB() {
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    return status.readAll().split(' ').value(1).toDouble() * double(getpagesize()) / (1024.0 * 1024.0);
}
double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

Q_DECLARE_METATYPE(Read)

// The clipboard reader against owners that misbehave, on a display of the test's own: one that trickles a
// transfer a byte at a time costs a read its own deadline, and only the read that must leave the owner's
// transfer finished (the snapshot that a paste puts back) waits for the transfer's end; one that offers far
// more than a snapshot may hold is refused without being taken.
class tst_X11ClipboardReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aTricklingOwner_data() {
        QTest::addColumn<Read>("read");
        // Milliseconds between the owner's one-byte chunks, and their number.
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("finishesTheTransfer");
        QTest::newRow("a read gives up at its deadline") << Read([](double deadline) {
            return X11ClipboardReader::read(QStringLiteral("CLIPBOARD"), deadline);
        }) << 900 << 30 << false;
        // Never silent for the second after which a transfer is given up, even on a loaded machine.
        QTest::newRow("the snapshot a paste puts back takes the transfer to its end")
            << Read([](double deadline) {
                   return X11ClipboardReader::Result{
                       PasteboardSnapshotReader::displayRead()(QStringLiteral("CLIPBOARD"), deadline),
                       X11ClipboardReader::Failure::deadline};
               })
            << 400 << 8 << true;
    }

    // A read of 0.25 s from an owner that trickles its text a byte at a time, its transfer taking seconds.
    void aTricklingOwner() {
        QFETCH(Read, read);
        QFETCH(int, interval);
        QFETCH(int, bytes);
        QFETCH(bool, finishesTheTransfer);
        Testing::UnrulyClipboardOwnerProcess owner({QStringLiteral("CLIPBOARD"), QStringLiteral("trickle"),
                                                    QString::number(interval), QString::number(bytes)});
        QVERIFY(owner.waitFor("ready"));
        constexpr double budget = 0.25;
        QElapsedTimer clock;
        clock.start();
        const X11ClipboardReader::Result result = TestSupport::await(
            CommonKit::onWorkerThread([read] { return read(X11ClipboardReader::uptime() + budget); }),
            std::chrono::minutes(2));
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!result.snapshot);
        QCOMPARE(result.failure, X11ClipboardReader::Failure::deadline);
        if (finishesTheTransfer) {
            QVERIFY2(owner.waitFor("finished"), owner.output().constData());
            QVERIFY2(elapsed >= interval * bytes, qPrintable(QString::number(elapsed)));
        } else {
            // The budget and a loaded machine's slack, far from the transfer's 27 s.
            QVERIFY2(elapsed < 1500, qPrintable(QString::number(elapsed)));
            QVERIFY2(owner.waitFor("abandoned"), owner.output().constData());
        }
    }

    // 600 MiB in one property: the reader refuses it as too large as soon as the owner answered, without
    // taking it. Writing it takes the owner seconds, which the deadline leaves it.
    void anOwnerThatFloods() {
        Testing::UnrulyClipboardOwnerProcess owner(
            {QStringLiteral("CLIPBOARD"), QStringLiteral("flood"), QStringLiteral("600")});
        QVERIFY(owner.waitFor("ready"));
        constexpr double budget = 120;
        const double residentBefore = residentMiB();
        const double peakBefore = peakResidentMiB();
        const double deadline = X11ClipboardReader::uptime() + budget;
        const X11ClipboardReader::Result result =
            TestSupport::await(CommonKit::onWorkerThread([deadline] {
                                   return X11ClipboardReader::read(QStringLiteral("CLIPBOARD"), deadline);
                               }),
                               std::chrono::minutes(5));
        const qint64 ended = owner.now();
        const double beforeDeadline = deadline - X11ClipboardReader::uptime();
        QVERIFY(owner.waitFor("flooded"));
        const qint64 afterTheAnswer = ended - owner.reportedAt("flooded");
        qInfo("600 MiB offered: the read ended %lld ms after the owner's answer, %.1f s before its deadline; "
              "peak resident %.0f MiB (%.0f MiB before the read, the peak before %.0f MiB)",
              afterTheAnswer, beforeDeadline, peakResidentMiB(), residentBefore, peakBefore);
        QVERIFY(!result.snapshot);
        QCOMPARE(result.failure, X11ClipboardReader::Failure::tooLarge);
        // A loaded machine's slack, far from the seconds its transfer takes.
        QVERIFY2(afterTheAnswer < 2000, qPrintable(QString::number(afterTheAnswer)));
    }
};

// The clipboard is display-wide: the program works on a display of its own.
int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_X11ClipboardReader>(argc, argv);
}

#include "tst_X11ClipboardReader.moc"

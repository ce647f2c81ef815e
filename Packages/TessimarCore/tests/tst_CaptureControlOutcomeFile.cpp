#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeFile.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace TessimarCore;
using Failure = CaptureControlOutcomeFile::Failure;
using Stage = CaptureControlOutcomeFile::WriteStage;
using Fence = KeyboardLaunchCaptureSessionFenceRecord;

namespace {

// The error a test's write fault raises, with a code of its own.
class InjectedFault final : public CommonKit::Error {
public:
    int errorCode() const override { return 42; }
    QString errorDescription() const override { return QStringLiteral("injected"); }
};

QString freshFolder(const QString& name) {
    static int counter = 0;
    const QString path = TestSupport::scratchPath(QStringLiteral("outcome-%1-%2").arg(name).arg(++counter));
    QDir().mkpath(path);
    return path;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The failure an outcome file operation ends with, or nothing.
template <typename Operation>
std::optional<Failure::Code> failureOf(Operation operation) {
    try {
        operation();
    } catch (const Failure& failure) {
        return failure.code();
    }
    return std::nullopt;
}

CaptureControlOutcomeDocument documentWithOneFence() {
    CaptureControlOutcomeDocument document;
    document.fenceRecords.push_back({QStringLiteral("launch-1"), QUuid::createUuid(),
                                     QDateTime(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC), std::nullopt,
                                     Fence::Armed{}});
    return document;
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

QStringList temporaryFilesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
}

} // namespace

class tst_CaptureControlOutcomeFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstLoadCreatesBothFiles() {
        const QString folder = freshFolder(QStringLiteral("first"));
        CaptureControlOutcomeFile file(folder + QStringLiteral("/capture_control_outcome_v1.json"));
        QCOMPARE(file.markerURL(), folder + QStringLiteral("/capture_control_outcome_v1.initialized"));
        QCOMPARE(file.loadReadOnlySnapshot(), CaptureControlOutcomeDocument::empty());
        QVERIFY(!QFileInfo::exists(file.stateURL())); // the snapshot writes nothing

        const CaptureControlOutcomeFile::LoadResult first = file.loadOrInitialize();
        QVERIFY(first.didInitialize);
        QCOMPARE(first.document, CaptureControlOutcomeDocument::empty());
        const QByteArray empty = R"({"schemaVersion":1,"fenceRecords":[],"terminalEntries":[]})";
        QCOMPARE(contentOf(file.stateURL()), empty);
        QCOMPARE(contentOf(file.markerURL()), QByteArray("capture-control-outcome-v1\n"));
        QCOMPARE(modeOf(file.stateURL()), mode_t(0600));
        QCOMPARE(modeOf(file.markerURL()), mode_t(0600));

        struct stat before {};
        ::stat(QFile::encodeName(file.stateURL()).constData(), &before);
        const CaptureControlOutcomeFile::LoadResult second = file.loadOrInitialize();
        QVERIFY(!second.didInitialize);
        QCOMPARE(second.document, first.document);
        struct stat after {};
        ::stat(QFile::encodeName(file.stateURL()).constData(), &after);
        QCOMPARE(after.st_ino, before.st_ino); // not rewritten
        QVERIFY(temporaryFilesIn(folder).isEmpty());
    }

    void pairsOfFiles_data() {
        QTest::addColumn<bool>("state");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<std::optional<Failure::Code>>("load");
        QTest::addColumn<std::optional<Failure::Code>>("snapshot");
        QTest::addColumn<CaptureControlOutcomeFile::MissingStateRecoveryResult>("recovery");
        using Recovery = CaptureControlOutcomeFile::MissingStateRecoveryResult;
        QTest::addRow("neither file: initialised") << false << false << std::optional<Failure::Code>()
                                                   << std::optional<Failure::Code>() << Recovery::notNeeded;
        QTest::addRow("both files: the state is the truth")
            << true << true << std::optional<Failure::Code>() << std::optional<Failure::Code>()
            << Recovery::notNeeded;
        QTest::addRow("the marker lost: a load rewrites it, a snapshot refuses")
            << true << false << std::optional<Failure::Code>()
            << std::optional(Failure::Code::markerVerificationFailed) << Recovery::notNeeded;
        QTest::addRow("the state lost: everything refuses until the recovery")
            << false << true << std::optional(Failure::Code::stateMissingAfterInitialization)
            << std::optional(Failure::Code::stateMissingAfterInitialization) << Recovery::recovered;
    }

    void pairsOfFiles() {
        QFETCH(bool, state);
        QFETCH(bool, marker);
        QFETCH(std::optional<Failure::Code>, load);
        QFETCH(std::optional<Failure::Code>, snapshot);
        QFETCH(CaptureControlOutcomeFile::MissingStateRecoveryResult, recovery);
        const QString folder = freshFolder(QStringLiteral("pairs"));
        CaptureControlOutcomeFile file(folder + QStringLiteral("/outcome.json"));
        const CaptureControlOutcomeDocument stored = documentWithOneFence();
        if (state)
            writeFile(file.stateURL(), *encodeRecord(stored));
        if (marker)
            writeFile(file.markerURL(), CaptureControlOutcomeFile::markerData);

        QCOMPARE(failureOf([&] { file.loadReadOnlySnapshot(); }), snapshot);
        QCOMPARE(failureOf([&] { file.loadOrInitialize(); }), load);
        if (!load) {
            QCOMPARE(file.loadOrInitialize().document,
                     state ? stored : CaptureControlOutcomeDocument::empty());
            QCOMPARE(contentOf(file.markerURL()), CaptureControlOutcomeFile::markerData);
        }
        QCOMPARE(file.recoverMissingStateAfterInitialization(), recovery);
        QCOMPARE(file.loadOrInitialize().document, state ? stored : CaptureControlOutcomeDocument::empty());
    }

    void aWriteFaultAtEachStage_data() {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<bool>("newContentStays");
        QTest::addColumn<Failure::Code>("failure");
        QTest::addColumn<QString>("logged");
        QTest::addRow("before the write") << Stage::beforeWrite << false << Failure::Code::stateWriteFailed
                                          << "stage=injected_or_unknown code=42";
        QTest::addRow("before the full sync")
            << Stage::beforeFullSync << false << Failure::Code::stateWriteFailed
            << "stage=injected_or_unknown code=42";
        QTest::addRow("before the rename") << Stage::beforeRename << false << Failure::Code::stateWriteFailed
                                           << "stage=injected_or_unknown code=42";
        QTest::addRow("before the folder sync, after the rename")
            << Stage::beforeDirectorySync << true << Failure::Code::stateWriteFailed
            << "stage=injected_or_unknown code=42";
        QTest::addRow("before the verification read")
            << Stage::beforeVerificationRead << true << Failure::Code::stateVerificationFailed
            << "stage=verify code=42";
    }

    void aWriteFaultAtEachStage() {
        QFETCH(Stage, stage);
        QFETCH(bool, newContentStays);
        QFETCH(Failure::Code, failure);
        QFETCH(QString, logged);
        const QString folder = freshFolder(QStringLiteral("fault"));
        const QString statePath = folder + QStringLiteral("/outcome.json");
        CaptureControlOutcomeFile healthy(statePath);
        healthy.loadOrInitialize();
        const QByteArray before = contentOf(statePath);

        bool armed = true;
        CaptureControlOutcomeFile faulty(statePath, CaptureControlOutcomeFile::SystemCalls::live(),
                                         [&](Stage at) {
                                             if (armed && at == stage)
                                                 throw InjectedFault();
                                         });
        const auto log = TestSupport::CapturingLog::install();
        const CaptureControlOutcomeDocument document = documentWithOneFence();
        QCOMPARE(failureOf([&] { faulty.persist(document); }), std::optional(failure));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count(QStringLiteral("event=captureControlPersistenceFailed artifact=state ") + logged),
                 1);
        QVERIFY(temporaryFilesIn(folder).isEmpty());
        if (newContentStays) {
            QCOMPARE(contentOf(statePath), *encodeRecord(document));
            armed = false;
            QCOMPARE(faulty.loadOrInitialize().document, document);
        } else {
            QCOMPARE(contentOf(statePath), before);
        }
    }

    void invalidDocumentsAreRefusedBeforeAnyWrite() {
        const QString folder = freshFolder(QStringLiteral("refused"));
        CaptureControlOutcomeFile file(folder + QStringLiteral("/outcome.json"));
        file.loadOrInitialize();
        const QByteArray before = contentOf(file.stateURL());
        CaptureControlOutcomeDocument tooMany;
        for (int index = 0; index < 65; ++index)
            tooMany.fenceRecords.push_back({std::nullopt, QUuid::createUuid(),
                                            QDateTime::currentDateTimeUtc(), std::nullopt, Fence::Armed{}});
        int writes = 0;
        CaptureControlOutcomeFile::SystemCalls counting = CaptureControlOutcomeFile::SystemCalls::live();
        counting.atomicDurableWrite = [&](const QByteArray&, const QString&,
                                          const CaptureControlOutcomeFile::WriteFault&) { ++writes; };
        CaptureControlOutcomeFile watched(file.stateURL(), counting);
        QCOMPARE(failureOf([&] { watched.persist(tooMany); }),
                 std::optional(Failure::Code::stateValidationFailed));
        QCOMPARE(writes, 0);
        QCOMPARE(contentOf(file.stateURL()), before);
    }

    void statesThatCannotBeRead_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<std::optional<Failure::Code>>("failure");
        QTest::addRow("exactly 8 MiB is read, and is no document")
            << QByteArray("8MiB") << std::optional(Failure::Code::stateDecodeFailed);
        QTest::addRow("a byte more is not read")
            << QByteArray("8MiB+1") << std::optional(Failure::Code::stateReadFailed);
        QTest::addRow("a symbolic link to a valid document")
            << QByteArray("link") << std::optional(Failure::Code::stateReadFailed);
        QTest::addRow("a folder") << QByteArray("folder") << std::optional(Failure::Code::stateReadFailed);
        QTest::addRow("a valid document that breaks a rule")
            << QByteArray("invalid") << std::optional(Failure::Code::stateValidationFailed);
        QTest::addRow("a marker without its line feed")
            << QByteArray("marker") << std::optional(Failure::Code::markerVerificationFailed);
    }

    void statesThatCannotBeRead() {
        QFETCH(QByteArray, kind);
        QFETCH(std::optional<Failure::Code>, failure);
        const QString folder = freshFolder(QStringLiteral("unreadable"));
        CaptureControlOutcomeFile file(folder + QStringLiteral("/outcome.json"));
        writeFile(file.markerURL(), CaptureControlOutcomeFile::markerData);
        if (kind.startsWith("8MiB")) {
            // Bytes the JSON reader refuses at the first one: whitespace would be lexed through all 8 MiB,
            // which takes seconds in a sanitised build.
            writeFile(
                file.stateURL(),
                QByteArray(CaptureControlOutcomeFile::maximumStateSize + (kind.endsWith("+1") ? 1 : 0), '#'));
        } else if (kind == "link") {
            const QString target = folder + QStringLiteral("/elsewhere.json");
            writeFile(target, *encodeRecord(CaptureControlOutcomeDocument::empty()));
            QVERIFY(QFile::link(target, file.stateURL()));
        } else if (kind == "folder") {
            QDir().mkpath(file.stateURL());
        } else if (kind == "invalid") {
            CaptureControlOutcomeDocument document;
            document.schemaVersion = 2;
            writeFile(file.stateURL(), *encodeRecord(document));
        } else {
            writeFile(file.stateURL(), *encodeRecord(CaptureControlOutcomeDocument::empty()));
            writeFile(file.markerURL(), CaptureControlOutcomeFile::markerData.chopped(1));
        }
        const QByteArray marker = contentOf(file.markerURL());
        QCOMPARE(failureOf([&] { file.loadOrInitialize(); }), failure);
        QCOMPARE(failureOf([&] { file.loadReadOnlySnapshot(); }), failure);
        QCOMPARE(contentOf(file.markerURL()), marker); // nothing is repaired
    }
};

ORVO_TEST_MAIN(tst_CaptureControlOutcomeFile)
#include "tst_CaptureControlOutcomeFile.moc"

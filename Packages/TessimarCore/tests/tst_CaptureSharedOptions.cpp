#include <CommonKit/UuidText.h>
#include <TessimarCore/Models/AutoCloseOption.h>
#include <TessimarCore/Models/BackgroundRefinementIdentity.h>
#include <TessimarCore/Models/HistoryRetentionOption.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TestSupport/TestMain.h>

#include <QSet>

using namespace TessimarCore;

class tst_CaptureSharedOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storedValuesReadExactly_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<std::optional<double>>("retention");
        QTest::addColumn<std::optional<double>>("autoClose");
        QTest::addColumn<bool>("retentionReads");
        QTest::addColumn<bool>("autoCloseReads");
        QTest::addRow("1m is a month of history, 30 days, and no auto-close value")
            << "1m" << std::optional<double>(2592000) << std::optional<double>() << true << false;
        QTest::addRow("1min is one minute of auto-close and no retention")
            << "1min" << std::optional<double>() << std::optional<double>(60) << false << true;
        QTest::addRow("1d keeps a day")
            << "1d" << std::optional<double>(86400) << std::optional<double>() << true << false;
        QTest::addRow("1w keeps a week")
            << "1w" << std::optional<double>(604800) << std::optional<double>() << true << false;
        QTest::addRow("5s closes after five seconds")
            << "5s" << std::optional<double>() << std::optional<double>(5) << false << true;
        QTest::addRow("6h closes after six hours")
            << "6h" << std::optional<double>() << std::optional<double>(21600) << false << true;
        QTest::addRow("forever keeps everything")
            << "forever" << std::optional<double>() << std::optional<double>() << true << false;
        QTest::addRow("never closes")
            << "never" << std::optional<double>() << std::optional<double>() << false << true;
        QTest::addRow("another letter case is nothing")
            << "1D" << std::optional<double>() << std::optional<double>() << false << false;
    }

    void storedValuesReadExactly() {
        QFETCH(QString, stored);
        QFETCH(std::optional<double>, retention);
        QFETCH(std::optional<double>, autoClose);
        QFETCH(bool, retentionReads);
        QFETCH(bool, autoCloseReads);
        const std::optional<HistoryRetentionOption> retentionOption =
            HistoryRetentionOption::fromRawValue(stored);
        const std::optional<AutoCloseOption> autoCloseOption = AutoCloseOption::fromRawValue(stored);
        QCOMPARE(retentionOption.has_value(), retentionReads);
        QCOMPARE(autoCloseOption.has_value(), autoCloseReads);
        if (retentionOption) {
            QCOMPARE(retentionOption->retentionInterval(), retention);
            QCOMPARE(retentionOption->rawValue(), stored);
        }
        if (autoCloseOption) {
            QCOMPARE(autoCloseOption->durationSeconds(), autoClose);
            QCOMPARE(autoCloseOption->rawValue(), stored);
        }
    }

    void optionsKeepTheirOrderAndDefaults() {
        QStringList retention;
        for (const HistoryRetentionOption option : HistoryRetentionOption::allCases())
            retention << option.rawValue();
        QCOMPARE(retention, QStringList({"1d", "1w", "1m", "forever"}));
        QStringList autoClose;
        for (const AutoCloseOption option : AutoCloseOption::allCases())
            autoClose << option.rawValue();
        QCOMPARE(autoClose, QStringList({"5s", "1min", "5m", "10m", "1h", "6h", "never"}));
        QCOMPARE(HistoryRetentionOption(HistoryRetentionOption::defaultOption),
                 HistoryRetentionOption::forever);
        QCOMPARE(AutoCloseOption(AutoCloseOption::defaultOption), AutoCloseOption::fiveMinutes);
        QCOMPARE(QLatin1String(HistoryRetentionOption::userDefaultsKey),
                 QLatin1String("OrvoKeyboard.History.RetentionPeriod"));
        QCOMPARE(QLatin1String(AutoCloseOption::userDefaultsKey),
                 QLatin1String("OrvoKeyboard.BackgroundRecording.AutoClose"));
    }

    // Every option shows a text of its own, not its key.
    void displayNamesComeFromTheTextTable() {
        QSet<QString> names;
        for (const HistoryRetentionOption option : HistoryRetentionOption::allCases())
            names.insert(option.displayName());
        for (const AutoCloseOption option : AutoCloseOption::allCases())
            names.insert(option.displayName());
        QCOMPARE(names.size(), 11);
        QVERIFY(!names.contains(QStringLiteral("history.retention.oneMonth")));
        QCOMPARE(HistoryRetentionOption(HistoryRetentionOption::oneMonth).displayName(),
                 QStringLiteral("1 month"));
    }

    void identityRoundTripsThroughJson() {
        const BackgroundRefinementIdentity identity{QStringLiteral("result-1"), QStringLiteral("account-7"),
                                                    QUuid::createUuid()};
        const std::optional<QByteArray> bytes = encodeRecord(identity);
        QVERIFY(bytes);
        const QByteArray opening =
            "{\"resultID\":\"result-1\",\"accountID\":\"account-7\",\"credentialGeneration\":\"";
        QVERIFY(bytes->startsWith(opening));
        QVERIFY(bytes->contains(CommonKit::uuidText(identity.credentialGeneration).toUtf8()));
        QCOMPARE(decodeRecord<BackgroundRefinementIdentity>(*bytes), identity);

        BackgroundRefinementIdentity otherGeneration = identity;
        otherGeneration.credentialGeneration = QUuid::createUuid();
        QVERIFY(otherGeneration != identity);
    }

    void identityNeedsAllThreeKeys_data() {
        QTest::addColumn<QByteArray>("json");
        const QByteArray generation = R"("credentialGeneration":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8")";
        QTest::addRow("no result identifier") << R"({"accountID":"a",)" + generation + "}";
        QTest::addRow("no account") << R"({"resultID":"r",)" + generation + "}";
        QTest::addRow("no generation") << QByteArray(R"({"resultID":"r","accountID":"a"})");
        QTest::addRow("a generation that is no UUID")
            << QByteArray(R"({"resultID":"r","accountID":"a","credentialGeneration":"generation-1"})");
        QTest::addRow("a number for a text") << R"({"resultID":5,"accountID":"a",)" + generation + "}";
    }

    void identityNeedsAllThreeKeys() {
        QFETCH(QByteArray, json);
        QVERIFY(!decodeRecord<BackgroundRefinementIdentity>(json));
    }
};

ORVO_TEST_MAIN(tst_CaptureSharedOptions)
#include "tst_CaptureSharedOptions.moc"

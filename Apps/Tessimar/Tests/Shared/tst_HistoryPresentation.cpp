#include "StoreTestSupport.h"

#include <Shared/Models/HistoryCalendar.h>
#include <Shared/Models/HistoryRecordDetailContent.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TestSupport/TestMain.h>

#include <QLocale>

using namespace OrvoKeyboard;
using OptionalText = std::optional<QString>;

namespace {

std::shared_ptr<TranscriptionRecord> recordAt(const QDateTime& createdAt, const QString& text = QString()) {
    auto record = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), text, std::nullopt,
                                                        QStringLiteral("Direct"), std::nullopt, std::nullopt,
                                                        QStringLiteral("dictation"), std::nullopt);
    record->createdAt = createdAt;
    return record;
}

QDateTime utc(int day, int hour, int minute) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC);
}

} // namespace

class tst_HistoryPresentation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        StoreTestSupport::useTestIdentity(QStringLiteral("presentation"));
    }

    void formattedDuration_data() {
        QTest::addColumn<std::optional<double>>("seconds");
        QTest::addColumn<OptionalText>("text");
        QTest::newRow("absent") << std::optional<double>() << OptionalText();
        QTest::newRow("0") << std::optional<double>(0) << OptionalText("0s");
        QTest::newRow("0.04") << std::optional<double>(0.04) << OptionalText("0.0s");
        QTest::newRow("0.5") << std::optional<double>(0.5) << OptionalText("0.5s");
        QTest::newRow("1.9") << std::optional<double>(1.9) << OptionalText("1s");
        QTest::newRow("59.99") << std::optional<double>(59.99) << OptionalText("59s");
        QTest::newRow("60") << std::optional<double>(60) << OptionalText("1:00");
        QTest::newRow("125.7") << std::optional<double>(125.7) << OptionalText("2:05");
        QTest::newRow("3600") << std::optional<double>(3600) << OptionalText("60:00");
        QTest::newRow("-3.2") << std::optional<double>(-3.2) << OptionalText("-3s");
        QTest::newRow("-0.5") << std::optional<double>(-0.5) << OptionalText("0s");
        QTest::newRow("not a number") << std::optional<double>(std::nan("")) << OptionalText("0s");
    }
    void formattedDuration() {
        QFETCH(std::optional<double>, seconds);
        auto record = recordAt(QDateTime::currentDateTimeUtc());
        record->duration = seconds;
        QTEST(record->formattedDuration(), "text");
    }

    void dayLabels_data() {
        QTest::addColumn<QDateTime>("createdAt");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("label");
        QTest::newRow("same day") << utc(10, 8, 0) << utc(10, 20, 0) << QByteArray("UTC") << "Today";
        QTest::newRow("a minute before midnight")
            << utc(9, 23, 59) << utc(10, 0, 1) << QByteArray("UTC") << "Yesterday";
        QTest::newRow("two days back")
            << utc(8, 12, 0) << utc(10, 0, 1) << QByteArray("UTC") << "March 8, 2026";
        // 23:30 UTC on the 9th is already the 10th in Tokyo, where it is now the 10th as well.
        QTest::newRow("ahead of UTC")
            << utc(9, 23, 30) << utc(10, 1, 0) << QByteArray("Asia/Tokyo") << "Today";
        // 01:00 UTC on the 10th is still the 9th in New York, where it is now the 10th.
        QTest::newRow("behind UTC") << utc(10, 1, 0) << utc(10, 16, 0) << QByteArray("America/New_York")
                                    << "Yesterday";
    }
    void dayLabels() {
        QFETCH(QDateTime, createdAt);
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, zone);
        QTEST(HistoryCalendar(now, QTimeZone(zone)).dateGroupLabel(*recordAt(createdAt)), "label");
    }

    void groupsByDayNewestFirst() {
        const QDateTime now = utc(10, 12, 0);
        const QTimeZone zone("Europe/Berlin");
        // In Berlin 23:30 UTC on the 9th is 00:30 on the 10th: it belongs to today.
        const auto todayLate = recordAt(utc(10, 11, 0), QStringLiteral("today late"));
        const auto todayEarly = recordAt(utc(9, 23, 30), QStringLiteral("today early"));
        const auto yesterday = recordAt(utc(9, 22, 30), QStringLiteral("yesterday"));
        const auto older = recordAt(utc(7, 9, 0), QStringLiteral("older"));
        const auto sections =
            HistoryCalendar(now, zone).groupedByDate({older, todayEarly, yesterday, todayLate});
        QCOMPARE(sections.size(), 3u);
        QCOMPARE(sections[0].label, QStringLiteral("Today"));
        QCOMPARE(sections[0].date, QDateTime(QDate(2026, 3, 10), QTime(0, 0), zone));
        QCOMPARE(sections[0].records, (std::vector{todayEarly, todayLate}));
        QCOMPARE(sections[1].label, QStringLiteral("Yesterday"));
        QCOMPARE(sections[1].records, (std::vector{yesterday}));
        QCOMPARE(sections[2].label, QStringLiteral("March 7, 2026"));
        QCOMPARE(sections[2].records, (std::vector{older}));
        QVERIFY(HistoryCalendar(now, zone).groupedByDate({}).empty());
    }

    void timeOfDayFollowsTheZone() {
        const auto record = recordAt(utc(9, 23, 30));
        QCOMPARE(HistoryCalendar(record->createdAt, QTimeZone("Asia/Tokyo")).formattedTime(*record),
                 QStringLiteral("8:30 AM"));
        QCOMPARE(HistoryCalendar(record->createdAt, QTimeZone("UTC")).formattedTime(*record),
                 QStringLiteral("11:30 PM"));
    }

    void relativeTime_data() {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << qint64(59) << "Just now";
        QTest::newRow("in the future") << qint64(-3600) << "Just now";
        QTest::newRow("61 s") << qint64(61) << "1 min. ago";
        QTest::newRow("2 h") << qint64(2 * 3600 + 5) << "2 hr. ago";
        QTest::newRow("1 day") << qint64(86400 + 10) << "1 day ago";
        QTest::newRow("3 days") << qint64(3 * 86400) << "3 days ago";
        QTest::newRow("2 weeks") << qint64(15 * 86400) << "2 wk. ago";
    }
    void relativeTime() {
        QFETCH(qint64, secondsAgo);
        const QDateTime now = utc(10, 12, 0);
        QTEST(HistoryCalendar(now).safeRelativeTime(now.addSecs(-secondsAgo)), "text");
    }

    void detailOfAFailedTranslation() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        auto record = recordAt(QDateTime::currentDateTimeUtc(), QStringLiteral("bonjour"));
        record->status = QStringLiteral("error");
        record->targetTranslationLanguage = QStringLiteral("French");
        record->appName = QStringLiteral("  ");
        const HistoryRecordDetailContent content(*record);
        QCOMPARE(content.kind, HistoryRecordDetailKind::translation);
        QVERIFY(!content.canCopy);
        QVERIFY(!content.appName);
        QVERIFY(!content.duration);
        QCOMPARE(content.text, QStringLiteral("Transcription failed"));
        const auto items = content.metadataItems();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0], (HistoryRecordDetailMetadataItem{QStringLiteral("timestamp"), std::nullopt,
                                                            content.timestamp}));
        QCOMPARE(items[1], (HistoryRecordDetailMetadataItem{QStringLiteral("type"), QStringLiteral("globe"),
                                                            QStringLiteral("Translation · Français")}));
    }

    void detailOfAnEditWithATarget() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        auto record = recordAt(QDateTime(QDate(2026, 1, 5), QTime(15, 4), Qt::LocalTime));
        record->recordingMode = QStringLiteral("edit");
        record->targetTranslationLanguage = QStringLiteral("Japanese");
        record->refinedText = QStringLiteral("rewritten");
        record->appName = QStringLiteral(" Editor\n");
        record->duration = 4.2;
        record->audioFilename = FieldEncryptor::encrypt(QStringLiteral(" take.ogg "));
        const HistoryRecordDetailContent content(*record);
        QCOMPARE(content.kind, HistoryRecordDetailKind::edit);
        QVERIFY(content.canCopy);
        QCOMPARE(content.text, QStringLiteral("rewritten"));
        QCOMPARE(content.audioFilename, OptionalText("take.ogg"));
        QCOMPARE(content.durationSeconds, std::optional<double>(4.2));
        QCOMPARE(content.timestamp, QStringLiteral("Jan 5, 2026 3:04 PM"));
        const QList<HistoryRecordDetailMetadataItem> expected{
            {QStringLiteral("timestamp"), std::nullopt, content.timestamp},
            {QStringLiteral("type"), QStringLiteral("pencil"), QStringLiteral("Edit")},
            {QStringLiteral("targetLanguage"), QStringLiteral("globe"), QStringLiteral("日本語")},
            {QStringLiteral("app"), QStringLiteral("app"), QStringLiteral("Editor")},
            {QStringLiteral("duration"), QStringLiteral("timer"), QStringLiteral("4s")},
        };
        QCOMPARE(content.metadataItems(), expected);
    }

    void detailOfAPlainTranscription() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        auto record = recordAt(QDateTime::currentDateTimeUtc(), QStringLiteral("hello"));
        record->audioFilename = QStringLiteral("enc1:damaged");
        const HistoryRecordDetailContent content(*record);
        QCOMPARE(content.kind, HistoryRecordDetailKind::transcription);
        QVERIFY(!content.audioFilename);
        QCOMPARE(content.metadataItems().size(), 1);
    }
};

ORVO_TEST_MAIN(tst_HistoryPresentation)
#include "tst_HistoryPresentation.moc"

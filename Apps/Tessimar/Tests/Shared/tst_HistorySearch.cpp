#include "StoreTestSupport.h"

#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/SearchTextFolding.h>
#include <TestSupport/TestMain.h>

using namespace OrvoKeyboard;
using OptionalText = std::optional<QString>;

namespace {

struct Fields {
    QString transcript;
    OptionalText refinedText;
    OptionalText editedText;
    OptionalText errorReason;
};

} // namespace

class tst_HistorySearch : public QObject {
    Q_OBJECT

    QString m_folder;
    std::shared_ptr<ModelContainer> m_container;

    QStringList matches(const std::optional<Predicate>& predicate) {
        ModelContext context(m_container);
        FetchDescriptor<TranscriptionRecord> descriptor;
        descriptor.predicate = predicate;
        QStringList transcripts;
        for (const auto& record : context.fetch(descriptor))
            transcripts.append(record->decryptedText());
        return transcripts;
    }

private Q_SLOTS:
    void initTestCase() {
        StoreTestSupport::useTestIdentity(QStringLiteral("search"));
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        m_folder = StoreTestSupport::freshFolder(QStringLiteral("search"));
        m_container = StoreTestSupport::openPersonalStore(m_folder + QStringLiteral("/OrvoKeyboard.sqlite"));
        const QList<Fields> rows{
            {QStringLiteral("one"), QStringLiteral("Meet at the café at noon"), std::nullopt, std::nullopt},
            {QStringLiteral("two"), QStringLiteral("a naive plan"), std::nullopt, std::nullopt},
            {QStringLiteral("three"), QStringLiteral("nothing here"), QStringLiteral("Über straße"),
             std::nullopt},
            {QStringLiteral("four"), std::nullopt, std::nullopt, QStringLiteral("error.networkTimeout")},
            {QStringLiteral("secret cafe"), std::nullopt, std::nullopt, std::nullopt},
        };
        ModelContext context(m_container);
        for (const Fields& row : rows) {
            auto record = std::make_shared<TranscriptionRecord>(
                QUuid::createUuid(), row.transcript, row.refinedText, QStringLiteral("Direct"), std::nullopt,
                1.0, QStringLiteral("dictation"), std::nullopt);
            record->setEncryptedText(row.transcript);
            record->editedText = row.editedText;
            record->errorReason = row.errorReason;
            context.insert(record);
        }
        context.save();
    }

    void historySearch_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("capitals and an accent") << "CAFÉ" << QStringList{"one"};
        QTest::newRow("without the accent") << "Cafe" << QStringList{"one"};
        QTest::newRow("diaeresis in the search") << "naïve" << QStringList{"two"};
        QTest::newRow("edited text") << "uber" << QStringList{"three"};
        QTest::newRow("failure reason") << "NETWORKTIMEOUT" << QStringList{"four"};
        QTest::newRow("encrypted transcript never matches") << "secret" << QStringList{};
        QTest::newRow("search text is not trimmed") << " plan " << QStringList{};
        QTest::newRow("several fields") << "N" << QStringList{"one", "two", "three", "four"};
    }
    void historySearch() {
        QFETCH(QString, search);
        QTEST(matches(TranscriptionRecord::historySearchPredicate(search)), "found");
    }

    void plainContainsKeepsItsMeaning() {
        QCOMPARE(matches(Predicate::contains(QStringLiteral("refinedText"), QStringLiteral("CAFÉ"))),
                 QStringList{"one"});
        QCOMPARE(matches(Predicate::contains(QStringLiteral("refinedText"), QStringLiteral("cafe"))),
                 QStringList{});
    }

    void folding_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ascii") << "Hello World"
                               << "hello world";
        QTest::newRow("precomposed") << "CAFÉ Ñandú"
                                     << "cafe nandu";
        QTest::newRow("decomposed input") << QStringLiteral("cafe\u0301") << "cafe";
        QTest::newRow("dotted capital I") << QStringLiteral("\u0130stanbul") << "istanbul";
        QTest::newRow("Greek with tonos") << "ΆΛΦΑ"
                                          << "αλφα";
        QTest::newRow("beyond the basic plane")
            << QStringLiteral("\U0001D400x\u0301") << QStringLiteral("\U0001D400x");
        QTest::newRow("CJK unchanged") << "中文"
                                       << "中文";
    }
    void folding() {
        QFETCH(QString, text);
        QTEST(SearchTextFolding::folded(text), "folded");
        // The store folds its rows from their UTF-8 bytes, to the same result.
        const QByteArray bytes = text.toUtf8();
        QString fromBytes;
        SearchTextFolding::appendFoldedUtf8(bytes.constData(), bytes.size(), fromBytes);
        QTEST(fromBytes, "folded");
    }

    void malformedBytesFoldToReplacements_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("folded");
        QTest::newRow("stray continuation") << QByteArray("A\x80"
                                                          "b")
                                            << QStringLiteral("a\uFFFDb");
        QTest::newRow("truncated sequence") << QByteArray("caf\xC3") << QStringLiteral("caf\uFFFD");
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAFx") << QStringLiteral("\uFFFD\uFFFDx");
        QTest::newRow("encoded surrogate")
            << QByteArray("\xED\xA0\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    }
    void malformedBytesFoldToReplacements() {
        QFETCH(QByteArray, bytes);
        QString folded;
        SearchTextFolding::appendFoldedUtf8(bytes.constData(), bytes.size(), folded);
        QTEST(folded, "folded");
    }
};

ORVO_TEST_MAIN(tst_HistorySearch)
#include "tst_HistorySearch.moc"

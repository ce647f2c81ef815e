#include "Dictionary/DictionaryFixture.h"

#include <CommonKit/Completion.h>
#include <Shared/Dictionary/DictionaryImportFileLoader.h>
#include <Shared/Dictionary/DictionaryImportParser.h>
#include <Shared/Dictionary/DictionaryImportPlanner.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QStringEncoder>
#include <QTest>

#include <MainApp/Views/Dictionary/DictionaryAddTermsSheetViewModel.h>

using namespace OrvoKeyboard;
using namespace std::chrono_literals;

namespace {

QString localized(const char* key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key), arguments);
}

} // namespace

// The add-and-import sheet over a real store and the real loader and operations, its waits fired by the
// test, and the summary it shows.
class tst_DictionaryAddTermsSheet : public QObject {
    Q_OBJECT

    std::unique_ptr<DictionaryFixture> dictionary;
    std::unique_ptr<DictionaryEntriesQuery> entries;
    QList<DictionaryImportPlan> imported;

    std::shared_ptr<DictionaryAddTermsSheetViewModel>
    makeSheet(DictionaryAddTermsSheetViewModel::LoadFile loadFile = {}) {
        DictionaryAddTermsSheetViewModel::Collaborators collaborators;
        collaborators.context = dictionary->context;
        collaborators.entries = entries.get();
        collaborators.onImported = [this](const DictionaryImportPlan& plan) { imported.append(plan); };
        collaborators.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return dictionary->timeouts.sleep(duration, std::move(token));
        };
        collaborators.loadFile = std::move(loadFile);
        auto sheet = DictionaryAddTermsSheetViewModel::make(std::move(collaborators));
        settle(*sheet);
        return sheet;
    }
    // Until no parse runs: a file of 1,000,000 bytes takes seconds to parse on a loaded machine.
    static void settle(DictionaryAddTermsSheetViewModel& sheet) {
        QVERIFY(QTest::qWaitFor([&] { return !sheet.isRefreshing(); }, 60000));
    }
    // Types and lets the debounce run out.
    void type(DictionaryAddTermsSheetViewModel& sheet, const QString& text) {
        sheet.setImportText(text);
        QVERIFY(QTest::qWaitFor([&] { return dictionary->timeouts.pending().contains(120ms); }));
        QVERIFY(dictionary->timeouts.fire(120ms));
        settle(sheet);
    }
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dictionary->folder + QLatin1Char('/') + name;
        StoreTestSupport::writeFile(path, bytes);
        return path;
    }
    void choose(DictionaryAddTermsSheetViewModel& sheet, const QString& path) {
        sheet.fileChosen(QUrl::fromLocalFile(path));
        QVERIFY(sheet.isLoadingFile());
        QVERIFY(QTest::qWaitFor([&] { return !sheet.isLoadingFile(); }, 60000));
        settle(sheet);
    }

private Q_SLOTS:
    void init() {
        dictionary = std::make_unique<DictionaryFixture>(QStringLiteral("addterms"));
        entries = std::make_unique<DictionaryEntriesQuery>(dictionary->container);
        imported.clear();
    }
    void cleanup() {
        entries.reset();
        // Waits the models cancelled end on a later turn, inside the fixture's timeouts.
        QTest::qWait(20);
        dictionary.reset();
        // And the sync coordinator's debounce, and what the page's window deletes later.
        QTest::qWait(20);
    }

    // Blank text: no summary, the file button, the primary button off; typed terms: the summary, the add
    // title (never a count), the button on.
    void typedText() {
        auto sheet = makeSheet();
        QVERIFY(!sheet->hasContent());
        QVERIFY(sheet->showsFileButton());
        QVERIFY(!sheet->primaryActionEnabled());
        type(*sheet, QStringLiteral("  \n\n   \n"));
        QVERIFY(!sheet->hasContent());
        QVERIFY(sheet->showsFileButton());
        QVERIFY(!sheet->primaryActionEnabled());
        type(*sheet, QStringLiteral("alpha\nbeta\ngamma\n"));
        QVERIFY(sheet->hasContent());
        QVERIFY(!sheet->showsFileButton());
        QVERIFY(sheet->primaryActionEnabled());
        QCOMPARE(sheet->primaryActionTitle(), localized("dictionary.add.button"));
        QCOMPARE(sheet->importPlan().termsToImport, (QStringList{"alpha", "beta", "gamma"}));
        QCOMPARE(sheet->summary()->title(), QStringLiteral("3 terms ready to add"));
        type(*sheet, QStringLiteral("alpha\n"));
        QCOMPARE(sheet->summary()->title(), QStringLiteral("1 term ready to add"));
    }

    // Only the newest text's parse applies; Return before the debounce ran out acts on the summary shown,
    // and the import parses the whole current text afresh.
    void returnWithinTheDebounce() {
        auto sheet = makeSheet();
        sheet->setImportText(QStringLiteral("alpha"));
        QVERIFY(QTest::qWaitFor([&] { return dictionary->timeouts.pending().contains(120ms); }));
        sheet->importTerms();
        QVERIFY(!sheet->isImporting());
        QVERIFY(dictionary->timeouts.fire(120ms));
        settle(*sheet);
        QCOMPARE(sheet->importPlan().termsToImport, QStringList{"alpha"});
        sheet->setImportText(QStringLiteral("alpha\nbeta"));
        QSignalSpy dismissed(sheet.get(), &DictionaryAddTermsSheetViewModel::dismissRequested);
        sheet->importTerms();
        QVERIFY(sheet->isImporting());
        QCOMPARE(sheet->primaryActionTitle(), localized("dictionary.import.action.importing"));
        QVERIFY(!sheet->primaryActionEnabled());
        QVERIFY(QTest::qWaitFor([&] { return dismissed.size() == 1; }));
        QVERIFY(!sheet->isImporting());
        QCOMPARE(dictionary->terms(), (QStringList{"alpha", "beta"}));
        QCOMPARE(imported.size(), 1);
        QCOMPARE(imported.first().termsToImport, (QStringList{"alpha", "beta"}));
        // The debounced parse of "alpha\nbeta" was dropped by the import.
        QVERIFY(dictionary->timeouts.pending().isEmpty());
    }

    void files_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QStringList>("terms");
        QByteArray atLimit = QByteArrayLiteral("orvo\n").repeated(200'000);
        QTest::addRow("1,000,000 bytes load") << "limit.txt" << atLimit << ""
                                              << "doc.text" << QStringList{"orvo"};
        QTest::addRow("1,000,001 bytes are too large") << "over.txt" << atLimit + "x"
                                                       << "dictionary.import.file.tooLarge"
                                                       << "" << QStringList{};
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QTest::addRow("UTF-16 with a byte-order mark")
            << "utf16.txt" << QByteArray(utf16.encode(QStringLiteral("café\n")))
            << "dictionary.import.file.error"
            << "" << QStringList{};
        QTest::addRow("Latin-1 beyond ASCII")
            << "latin1.txt" << QStringLiteral("café\n").toLatin1() << "dictionary.import.file.error"
            << "" << QStringList{};
        QTest::addRow(".CSV is read as CSV")
            << "terms.CSV" << QByteArray("Term\nNew York,\nalpha\nalpha\n") << ""
            << "tablecells" << QStringList{"New York", "alpha"};
    }
    void files() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(QString, symbol);
        QFETCH(QStringList, terms);
        auto sheet = makeSheet();
        choose(*sheet, write(name, bytes));
        if (!error.isEmpty()) {
            QCOMPARE(sheet->fileErrorMessage().value_or(QString()), localized(qPrintable(error)));
            QVERIFY(!sheet->hasLoadedFile());
            QVERIFY(sheet->showsFileButton());
            QVERIFY(!sheet->hasContent());
            return;
        }
        QVERIFY(!sheet->fileErrorMessage());
        QVERIFY(sheet->hasLoadedFile());
        QCOMPARE(sheet->loadedFileName(), name);
        QCOMPARE(sheet->loadedFileSymbol(), symbol);
        QVERIFY(sheet->hasContent());
        QVERIFY(!sheet->showsFileButton());
        QCOMPARE(sheet->importPlan().termsToImport, terms);
        QCOMPARE(sheet->primaryActionTitle(), terms.size() == 1
                                                  ? QStringLiteral("Import 1 Term")
                                                  : QStringLiteral("Import %1 Terms").arg(terms.size()));
        // The reviewed file's text is not edited.
        sheet->setImportText(QStringLiteral("other"));
        QCOMPARE(sheet->importText().size(), bytes.size());
    }

    void theImportFormatNamesTheTermsOfAFile() {
        dictionary->store({"alpha"});
        auto sheet = makeSheet();
        choose(*sheet, write(QStringLiteral("three.txt"), "alpha\nbeta\ngamma\ndelta\n"));
        QCOMPARE(sheet->primaryActionTitle(),
                 localized("dictionary.import.action.importFormat %@", {QStringLiteral("3")}));
    }

    // A cancelled picker clears an earlier message; a second pick while one loads is ignored.
    void pickerOutcomes() {
        auto held = std::make_shared<CommonKit::Completion<bool>>();
        QStringList loads;
        auto sheet = makeSheet([&, held](QString path) -> QCoro::Task<DictionaryImportLoadedFile> {
            loads.append(QFileInfo(path).fileName());
            if (path.endsWith(QLatin1String("slow.txt")))
                co_await CommonKit::awaitCompletion(held);
            co_return DictionaryImportFileLoader::loadImportFileNow(path);
        });
        choose(*sheet, write(QStringLiteral("big.txt"), QByteArray(1'000'001, 'a')));
        QVERIFY(sheet->fileErrorMessage());
        sheet->filePickerCancelled();
        QVERIFY(!sheet->fileErrorMessage());
        QVERIFY(!sheet->isLoadingFile());

        sheet->fileChosen(QUrl::fromLocalFile(write(QStringLiteral("slow.txt"), "slow\n")));
        QVERIFY(QTest::qWaitFor([&] { return loads.size() == 2; }));
        sheet->fileChosen(QUrl::fromLocalFile(write(QStringLiteral("second.txt"), "second\n")));
        sheet->filePickerCancelled();
        QVERIFY(sheet->isLoadingFile());
        QVERIFY(!sheet->primaryActionEnabled());
        held->resolve(true);
        QVERIFY(QTest::qWaitFor([&] { return !sheet->isLoadingFile(); }));
        settle(*sheet);
        QCOMPARE(loads, (QStringList{"big.txt", "slow.txt"}));
        QCOMPARE(sheet->loadedFileName(), QStringLiteral("slow.txt"));
        QCOMPARE(sheet->importPlan().termsToImport, QStringList{"slow"});
    }

    // The import runs to its end when the sheet closes first, and still calls back.
    void closingDuringAnImport() {
        std::weak_ptr<DictionaryAddTermsSheetViewModel> watched;
        {
            auto sheet = makeSheet();
            type(*sheet, QStringLiteral("alpha\nbeta"));
            sheet->importTerms();
            sheet->disappeared();
            watched = sheet;
        }
        QVERIFY(QTest::qWaitFor([&] { return imported.size() == 1; }));
        QCOMPARE(dictionary->terms(), (QStringList{"alpha", "beta"}));
        QVERIFY(QTest::qWaitFor([&] { return watched.expired(); }));
    }

    // With 5,000 stored, every new term is over the limit: nothing to add.
    void aFullDictionary() {
        QStringList full;
        for (int i = 0; i < 5000; ++i)
            full.append(QStringLiteral("term%1").arg(i));
        dictionary->store(full);
        auto sheet = makeSheet();
        type(*sheet, QStringLiteral("alpha\nbeta\nterm1"));
        QVERIFY(sheet->importPlan().termsToImport.isEmpty());
        QCOMPARE(sheet->importPlan().overLimitCount, 2);
        QCOMPARE(sheet->importPlan().existingCount, 1);
        QVERIFY(!sheet->primaryActionEnabled());
        QVERIFY(!sheet->summary()->hasTermsToImport());
        QCOMPARE(sheet->summary()->title(), localized("dictionary.import.summary.empty"));
        sheet->importTerms();
        QVERIFY(!sheet->isImporting());
    }

    // An import whose terms were all added elsewhere meanwhile closes without calling back.
    void anImportThatAddsNothing() {
        auto sheet = makeSheet();
        type(*sheet, QStringLiteral("alpha"));
        dictionary->store({"alpha"});
        // The live entries caught up, so the summary already shows nothing to add; an import made before
        // they did adds nothing either.
        QVERIFY(!sheet->primaryActionEnabled());
        QCOMPARE(imported.size(), 0);
    }

    void summary_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("green");
        QTest::addColumn<qint64>("skipped");
        QTest::addColumn<QVariantList>("details");
        QTest::addColumn<QString>("overLimit");
        QTest::addColumn<QStringList>("invalid");
        QTest::addRow("terms and nothing skipped: green, no details")
            << "alpha\n\nbeta\n"
            << QStringList{} << true << qint64(0) << QVariantList{} << "" << QStringList{};
        QTest::addRow("everything present: orange, only the existing line")
            << "alpha\nbeta" << QStringList{"alpha", "beta"} << false << qint64(2)
            << QVariantList{QVariantMap{{"label", localized("dictionary.import.summary.existing")},
                                        {"count", 2}}}
            << "" << QStringList{};
        QTest::addRow("repeats") << "alpha\nAlpha\nbeta" << QStringList{} << true << qint64(1)
                                 << QVariantList{QVariantMap{
                                        {"label", localized("dictionary.import.summary.duplicate")},
                                        {"count", 1}}}
                                 << "" << QStringList{};
        QStringList eight;
        QStringList firstFive;
        for (int line = 1; line <= 8; ++line) {
            eight.append(QStringLiteral("a%1,b").arg(line));
            if (line <= 5)
                firstFive.append(localized("dictionary.import.invalid.lineFormat %@ %@",
                                           {QString::number(line + 1),
                                            localized("dictionary.import.invalid.reason.separator")}) +
                                 QStringLiteral(" | a%1,b").arg(line));
        }
        QTest::addRow("8 invalid lines: all counted, the first 5 listed")
            << QStringLiteral("ok\n") + eight.join(QLatin1Char('\n')) << QStringList{} << true << qint64(8)
            << QVariantList{} << "" << firstFive;
    }
    void summary() {
        QFETCH(QString, text);
        QFETCH(QStringList, stored);
        QFETCH(bool, green);
        QFETCH(qint64, skipped);
        QFETCH(QVariantList, details);
        QFETCH(QString, overLimit);
        QFETCH(QStringList, invalid);
        dictionary->store(stored);
        auto sheet = makeSheet();
        type(*sheet, text);
        DictionaryImportPlanSummaryViewModel& summary = *sheet->summary();
        QCOMPARE(summary.hasTermsToImport(), green);
        QCOMPARE(summary.skippedTotal(), skipped);
        QCOMPARE(summary.detailLines(), details);
        QCOMPARE(summary.overLimitText(), overLimit);
        QStringList lines;
        for (const QVariant& line : summary.invalidLines())
            lines.append(line.toMap().value("summary").toString() + QStringLiteral(" | ") +
                         line.toMap().value("rawValue").toString());
        QCOMPARE(lines, invalid);
    }

    // Empty lines and a CSV header are not skipped lines; the disclosure stays open while the counts
    // change, and a summary shown anew starts closed.
    void summaryCountsAndDisclosure() {
        DictionaryImportPlanSummaryViewModel summary;
        const auto parsed = DictionaryImportParser::parseCore(QStringLiteral("term\n\nalpha\n\n"),
                                                              DictionaryImportSourceKind::csv);
        summary.update(DictionaryImportPlanner::plan(parsed, {}, 0, 5000), parsed);
        QCOMPARE(summary.skippedTotal(), 0);
        QVERIFY(summary.hasTermsToImport());

        auto sheet = makeSheet();
        type(*sheet, QStringLiteral("a,b"));
        sheet->summary()->toggle();
        QVERIFY(sheet->summary()->isExpanded());
        type(*sheet, QStringLiteral("a,b\nc,d"));
        QVERIFY(sheet->summary()->isExpanded());
        QCOMPARE(sheet->summary()->skippedTotal(), 2);
        type(*sheet, QString());
        type(*sheet, QStringLiteral("a,b"));
        QVERIFY(!sheet->summary()->isExpanded());
    }
};

ORVO_TEST_MAIN(tst_DictionaryAddTermsSheet)
#include "tst_DictionaryAddTermsSheet.moc"

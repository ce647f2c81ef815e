#include "Dictionary/DictionaryFixture.h"

#include <Shared/Dictionary/DictionaryText.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

using namespace OrvoKeyboard;
using namespace std::chrono_literals;

namespace {

QString localized(const char* key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key), arguments);
}

QStringList visibleTerms(const MyWordsViewModel& words) {
    QStringList terms;
    for (const DictionaryEntry& entry : words.visibleEntries())
        terms.append(entry.term);
    return terms;
}

QStringList numbered(int count, const QString& prefix = QStringLiteral("term")) {
    QStringList terms;
    for (int i = 0; i < count; ++i)
        terms.append(prefix + QString::number(i));
    return terms;
}

// The term of the highlighted entry; empty when none is.
QString highlightedTerm(const MyWordsViewModel& words) {
    const auto id = words.highlightedEntryId();
    if (!id)
        return {};
    for (const DictionaryEntry& entry : words.visibleEntries())
        if (entry.id == *id)
            return entry.term;
    return QStringLiteral("?");
}

} // namespace

// The dictionary page's word list and its page, over a real store, the real term operations, the
// program's sync coordinator and a fake helper on the session bus.
class tst_MyWordsViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<DictionaryFixture> dictionary;

private Q_SLOTS:
    void init() {
        dictionary = std::make_unique<DictionaryFixture>(QStringLiteral("mywords"));
        QVERIFY(dictionary->channelsRegistered());
    }
    void cleanup() {
        // Waits the models cancelled end on a later turn, inside the fixture's timeouts.
        QTest::qWait(20);
        dictionary.reset();
        // And the sync coordinator's debounce, and what the page's window deletes later.
        QTest::qWait(20);
    }

    void derivedValues_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("filler");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("canAdd");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("exact");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QString>("content");
        const QString invalid = localized("dictionary.searchAndAdd.invalidTerm");
        const QString overLimit =
            localized("dictionary.import.invalid.overLimitFormat %@", {QStringLiteral("1")});
        const QString hundred =
            QString(50, QLatin1Char('a')) + QLatin1Char(' ') + QString(49, QLatin1Char('b'));
        QTest::addRow("an empty search lists everything, newest first")
            << QStringList{"older", "newer"} << 0 << ""
            << "" << false << ""
            << "" << QStringList{"newer", "older"} << "list";
        QTest::addRow("a stored term typed with other spacing and case is an exact match")
            << QStringList{"foo bar", "foo barn"} << 0 << "  Foo   Bar  "
            << "Foo Bar" << false << ""
            << "foo bar" << QStringList{"foo barn", "foo bar"} << "list";
        QTest::addRow("a comma shows the invalid message and the filter keeps it")
            << QStringList{"foo, bar, baz", "foo"} << 0 << "foo, bar"
            << "" << false << invalid << "" << QStringList{"foo, bar, baz"} << "list";
        QTest::addRow("a new term can be added") << QStringList{"orvo"} << 0 << "Dictation"
                                                 << "Dictation" << true << ""
                                                 << "" << QStringList{} << "noResults";
        QTest::addRow("100 characters can be added")
            << QStringList{"orvo"} << 0 << hundred << hundred << true << ""
            << "" << QStringList{} << "noResults";
        QTest::addRow("101 characters are invalid")
            << QStringList{"orvo"} << 0 << hundred + QLatin1Char('c') << "" << false << invalid << ""
            << QStringList{} << "noResults";
        QTest::addRow("two lines are invalid")
            << QStringList{"orvo"} << 0 << "orvo\nkey"
            << "" << false << invalid << "" << QStringList{} << "noResults";
        QTest::addRow("4,999 entries still take one more") << QStringList{"orvo"} << 4998 << "Dictation"
                                                           << "Dictation" << true << ""
                                                           << "" << QStringList{} << "noResults";
        QTest::addRow("5,000 entries take no more")
            << QStringList{"orvo"} << 4999 << "Dictation"
            << "Dictation" << false << overLimit << "" << QStringList{} << "noResults";
        QTest::addRow("at 5,000 an existing term is still found") << QStringList{"orvo"} << 4999 << "ORVO"
                                                                  << "ORVO" << false << ""
                                                                  << "orvo" << QStringList{"orvo"} << "list";
        QTest::addRow("an empty dictionary shows its empty state whatever is typed")
            << QStringList{} << 0 << "orvo"
            << "orvo" << true << ""
            << "" << QStringList{} << "empty";
    }
    void derivedValues() {
        QFETCH(QStringList, stored);
        QFETCH(int, filler);
        QFETCH(QString, search);
        QFETCH(QString, candidate);
        QFETCH(bool, canAdd);
        QFETCH(QString, message);
        QFETCH(QString, exact);
        QFETCH(QStringList, visible);
        QFETCH(QString, content);
        // The filler is older than every named term.
        dictionary->store(numbered(filler), QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC));
        dictionary->store(stored);
        auto page = dictionary->page();
        MyWordsViewModel& words = *page->words();
        words.setSearchText(search);
        QCOMPARE(words.candidateTerm().value_or(QString()), candidate);
        QCOMPARE(words.canAddTerm(), canAdd);
        QCOMPARE(words.addUnavailableMessage().value_or(QString()), message);
        QCOMPARE(words.exactMatch() ? words.exactMatch()->term : QString(), exact);
        if (filler == 0 || !visible.isEmpty())
            QCOMPARE(visibleTerms(words), visible);
        QCOMPARE(words.contentState(), content);
        if (!canAdd)
            return;
        QCOMPARE(words.addButtonTitle(), localized("dictionary.searchAndAdd.addFormat %@", {candidate}));
    }

    // Return on an exact match selects it and asks the list to centre it; the next keystroke drops the
    // selection. During a composition Return does nothing.
    void returnSelectsTheExactMatch() {
        dictionary->store({"foo bar", "orvo"});
        auto page = dictionary->page();
        MyWordsViewModel& words = *page->words();
        QSignalSpy scrolls(&words, &MyWordsViewModel::scrollRequested);
        words.setSearchText(QStringLiteral(" Foo  Bar "));
        words.setInputMethodComposing(true);
        words.handleSubmit();
        QVERIFY(!words.selectedEntryId());
        QCOMPARE(scrolls.size(), 0);
        words.setInputMethodComposing(false);
        words.handleSubmit();
        QCOMPARE(CommonKit::uuidText(*words.selectedEntryId()), dictionary->idOf(QStringLiteral("foo bar")));
        QCOMPARE(scrolls.size(), 1);
        QCOMPARE(scrolls.first().first().toString(), dictionary->idOf(QStringLiteral("foo bar")));
        QCOMPARE(words.searchText(), QStringLiteral(" Foo  Bar "));
        QVERIFY(!words.toast()->isPresented());
        DictionaryWordListModel& rows = *words.entriesModel();
        QCOMPARE(rows.data(rows.index(0), DictionaryWordListModel::IsSelectedRole).toBool(), true);
        QCOMPARE(rows.data(rows.index(0), DictionaryWordListModel::IsHighlightedRole).toBool(), true);
        words.setSearchText(QStringLiteral(" Foo  Bar x"));
        QVERIFY(!words.selectedEntryId());
        QCOMPARE(dictionary->terms().size(), 2);
        QVERIFY(dictionary->notices.isEmpty());
    }

    // Adding clears the field and asks for its focus, shows the toast, lists the term first and highlights
    // it for 1.5 s; the page's list and the helper hear of it, in that order.
    void addingATerm() {
        dictionary->store({"orvo"});
        auto page = dictionary->page();
        MyWordsViewModel& words = *page->words();
        const int focus = words.addFieldFocusRequest();
        words.setSearchText(QStringLiteral("  Dictation  Key "));
        words.setInputMethodComposing(true);
        words.handleSubmit();
        words.handleAdd();
        QCOMPARE(dictionary->terms(), QStringList{"orvo"});
        words.setInputMethodComposing(false);
        words.handleSubmit();
        QCOMPARE(dictionary->terms(), (QStringList{"orvo", "Dictation Key"}));
        QCOMPARE(words.searchText(), QString());
        QCOMPARE(dictionary->tabState.dictionarySearchText(), QString());
        QCOMPARE(words.addFieldFocusRequest(), focus + 1);
        QVERIFY(words.toast()->isPresented());
        QCOMPARE(words.toast()->message(), localized("dictionary.toast.added"));
        QCOMPARE(words.toast()->type(), CommonUI::ToastPresenter::Info);
        QCOMPARE(visibleTerms(words), (QStringList{"Dictation Key", "orvo"}));
        QCOMPARE(highlightedTerm(words), QStringLiteral("Dictation Key"));
        QVERIFY(dictionary->helperHeard(1));
        QCOMPARE(dictionary->notices, (QStringList{"dictionaryChanged", "dictionaryUpdated manual_ui"}));
        // The highlight's wait and the toast's, which start on the next turn.
        QVERIFY(QTest::qWaitFor([&] {
            return dictionary->timeouts.pending().contains(1500ms) &&
                   dictionary->timeouts.pending().contains(1600ms);
        }));
        QVERIFY(dictionary->timeouts.fire(1500ms));
        QVERIFY(QTest::qWaitFor([&] { return !words.highlightedEntryId(); }));
        QVERIFY(words.toast()->isPresented());
        QVERIFY(dictionary->timeouts.fire(1600ms));
        QVERIFY(QTest::qWaitFor([&] { return !words.toast()->isPresented(); }));
    }

    // A second add within 1.5 s keeps its highlight when the first one's time runs out.
    void twoAddsKeepTheSecondHighlight() {
        auto page = dictionary->page();
        MyWordsViewModel& words = *page->words();
        words.setSearchText(QStringLiteral("first"));
        words.handleAdd();
        words.setSearchText(QStringLiteral("second"));
        words.handleAdd();
        QCOMPARE(highlightedTerm(words), QStringLiteral("second"));
        QVERIFY(QTest::qWaitFor([&] { return dictionary->timeouts.pending().count(1500ms) == 2; }));
        QVERIFY(dictionary->timeouts.fire(1500ms));
        QTest::qWait(50);
        QCOMPARE(highlightedTerm(words), QStringLiteral("second"));
        QVERIFY(dictionary->timeouts.fire(1500ms));
        QVERIFY(QTest::qWaitFor([&] { return !words.highlightedEntryId(); }));
    }

    // The service finds the term although the list has not caught up (another program stored it): the
    // field is cleared, the existing entry highlighted with its toast, and nothing is posted.
    void addingATermStoredElsewhere() {
        auto page = dictionary->page();
        MyWordsViewModel& words = *page->words();
        {
            // A container of its own on the same file, as the helper's would be: its save reaches no list
            // here.
            auto other = StoreTestSupport::openDictionaryStore(dictionary->path);
            ModelContext writer(other);
            writer.insert(std::make_shared<DictionaryEntry>(QUuid::createUuid(), QStringLiteral("orvo"),
                                                            QStringLiteral("manual")));
            writer.save();
        }
        words.setSearchText(QStringLiteral("Orvo"));
        QVERIFY(words.canAddTerm());
        words.handleSubmit();
        QCOMPARE(dictionary->terms(), QStringList{"orvo"});
        QCOMPARE(words.searchText(), QString());
        QCOMPARE(words.toast()->message(), localized("dictionary.toast.alreadyExists"));
        QCOMPARE(CommonKit::uuidText(*words.highlightedEntryId()), dictionary->idOf(QStringLiteral("orvo")));
        QTest::qWait(50);
        QVERIFY(dictionary->notices.isEmpty());
    }

    void renaming_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("highlighted");
        QTest::addColumn<int>("noticePairs");
        QTest::addRow("onto another term")
            << "Foo"
            << " BAR " << QStringList{"Foo", "bar"} << "dictionary.toast.alreadyExists"
            << "bar" << 0;
        QTest::addRow("a change of case") << "Foo"
                                          << "foo" << QStringList{"foo", "bar"} << ""
                                          << "" << 1;
        QTest::addRow("a new term") << "Foo"
                                    << "Baz" << QStringList{"Baz", "bar"} << ""
                                    << "" << 1;
        QTest::addRow("blank") << "Foo"
                               << "  " << QStringList{"Foo", "bar"} << ""
                               << "" << 0;
    }
    void renaming() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, stored);
        QFETCH(QString, toast);
        QFETCH(QString, highlighted);
        QFETCH(int, noticePairs);
        dictionary->store({"Foo", "bar"});
        auto page = dictionary->page();
        MyWordsViewModel& words = *page->words();
        words.renameEntry(dictionary->idOf(from), to);
        QCOMPARE(dictionary->terms(), stored);
        QCOMPARE(words.toast()->isPresented(), !toast.isEmpty());
        if (!toast.isEmpty())
            QCOMPARE(words.toast()->message(), localized(qPrintable(toast)));
        QCOMPARE(highlightedTerm(words), highlighted);
        if (noticePairs > 0)
            QVERIFY(dictionary->helperHeard(noticePairs));
        QTest::qWait(50);
        QCOMPARE(dictionary->notices.count(QStringLiteral("dictionaryChanged")), noticePairs);
        QCOMPARE(dictionary->notices.count(QStringLiteral("dictionaryUpdated manual_ui")), noticePairs);
    }

    // A term renamed in another context shows once that context saved, and renaming it here then works on
    // what the store holds.
    void aRenameElsewhereThenHere() {
        dictionary->store({"alpha"});
        auto page = dictionary->page();
        MyWordsViewModel& words = *page->words();
        const QString id = dictionary->idOf(QStringLiteral("alpha"));
        // The page's context reads the entry (and keeps it while a row is edited).
        words.renameEntry(id, QStringLiteral("Alpha"));
        const auto held = dictionary->context->fetch<DictionaryEntry>().front();
        QCOMPARE(held->term, QStringLiteral("Alpha"));
        {
            ModelContext other(dictionary->container);
            auto entry = other.fetch<DictionaryEntry>().front();
            entry->updateTerm(QStringLiteral("gamma"));
            other.save();
        }
        QCOMPARE(visibleTerms(words), QStringList{"gamma"});
        words.renameEntry(id, QStringLiteral("delta"));
        QCOMPARE(dictionary->terms(), QStringList{"delta"});
        QCOMPARE(visibleTerms(words), QStringList{"delta"});
        QCOMPARE(dictionary->tombstones(), (QStringList{"gamma"}));
    }

    // Deleting records the deletion for the sync and announces it; the last one shows the empty state
    // even with a search text.
    void deletingTheLastEntry() {
        dictionary->store({"orvo"});
        auto page = dictionary->page();
        MyWordsViewModel& words = *page->words();
        words.setSearchText(QStringLiteral("orv"));
        QCOMPARE(words.contentState(), QStringLiteral("list"));
        words.deleteEntry(dictionary->idOf(QStringLiteral("orvo")));
        QCOMPARE(dictionary->terms(), QStringList{});
        QCOMPARE(words.contentState(), QStringLiteral("empty"));
        QCOMPARE(dictionary->tombstones(), QStringList{"orvo"});
        QVERIFY(dictionary->helperHeard(1));
        QCOMPARE(dictionary->notices, (QStringList{"dictionaryChanged", "dictionaryUpdated manual_ui"}));
        QVERIFY(!words.toast()->isPresented());
    }

    // A deletion the store refuses leaves the row, logs once, records nothing and posts nothing; the
    // context is clean for the next change.
    void aRefusedDeletion() {
        dictionary->store({"orvo", "key"});
        auto page = dictionary->page();
        MyWordsViewModel& words = *page->words();
        dictionary->refuse(QStringLiteral("DELETE"));
        auto log = TestSupport::CapturingLog::install();
        words.deleteEntry(dictionary->idOf(QStringLiteral("orvo")));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->countContaining(QStringLiteral("Dictionary deletion not saved")), 1);
        QCOMPARE(dictionary->terms(), (QStringList{"orvo", "key"}));
        QCOMPARE(visibleTerms(words), (QStringList{"key", "orvo"}));
        QCOMPARE(dictionary->tombstones(), QStringList{});
        QVERIFY(!dictionary->context->hasChanges());
        words.renameEntry(dictionary->idOf(QStringLiteral("key")), QStringLiteral("keys"));
        QCOMPARE(dictionary->terms(), (QStringList{"orvo", "keys"}));
        QVERIFY(dictionary->helperHeard(1));
        QCOMPARE(dictionary->notices, (QStringList{"dictionaryChanged", "dictionaryUpdated manual_ui"}));
    }

    // A refused rename or add shows nothing and posts nothing; the add keeps its text.
    void refusedRenameAndAdd() {
        dictionary->store({"orvo"});
        auto page = dictionary->page();
        MyWordsViewModel& words = *page->words();
        dictionary->refuse(QStringLiteral("UPDATE"));
        dictionary->refuse(QStringLiteral("INSERT"));
        words.renameEntry(dictionary->idOf(QStringLiteral("orvo")), QStringLiteral("key"));
        const int focus = words.addFieldFocusRequest();
        words.setSearchText(QStringLiteral("dictation"));
        words.handleSubmit();
        QCOMPARE(dictionary->terms(), QStringList{"orvo"});
        QCOMPARE(words.searchText(), QStringLiteral("dictation"));
        QCOMPARE(words.addFieldFocusRequest(), focus);
        QVERIFY(!words.toast()->isPresented());
        QVERIFY(!words.highlightedEntryId());
        QTest::qWait(50);
        QVERIFY(dictionary->notices.isEmpty());
        QVERIFY(!dictionary->context->hasChanges());
    }

    // An import that added nothing shows no toast and posts nothing; one that added terms does both.
    void importsAnnounced() {
        auto page = dictionary->page();
        MyWordsViewModel& words = *page->words();
        words.handleImport(DictionaryImportPlan{});
        QVERIFY(!words.toast()->isPresented());
        DictionaryImportPlan plan;
        plan.termsToImport = QStringList{"a", "b", "c"};
        words.handleImport(plan);
        QCOMPARE(words.toast()->message(), QStringLiteral("Imported 3 terms"));
        QVERIFY(dictionary->helperHeard(1));
        QCOMPARE(dictionary->notices, (QStringList{"dictionaryChanged", "dictionaryUpdated manual_ui"}));
        plan.termsToImport = QStringList{"a"};
        words.handleImport(plan);
        QCOMPARE(words.toast()->message(), QStringLiteral("Imported 1 term"));
    }

    // Activation removes duplicates and posts once, asks for the field's focus and starts a sync; each
    // later activation does it again.
    void activation() {
        dictionary->store({"Foo", "foo", "FOO", "bar"});
        auto page = dictionary->page();
        QCOMPARE(dictionary->terms(), (QStringList{"Foo", "bar"}));
        QCOMPARE(page->words()->addFieldFocusRequest(), 1);
        QVERIFY(dictionary->helperHeard(1));
        QCOMPARE(dictionary->notices, (QStringList{"dictionaryChanged", "dictionaryUpdated manual_ui"}));
        QVERIFY(QTest::qWaitFor([&] { return dictionary->syncAttempts == 1; }));
        page->setActive(false);
        QCOMPARE(page->words()->addFieldFocusRequest(), 1);
        page->setActive(true);
        QCOMPARE(page->words()->addFieldFocusRequest(), 2);
        QVERIFY(QTest::qWaitFor([&] { return dictionary->syncAttempts == 2; }));
        QTest::qWait(50);
        QCOMPARE(dictionary->notices.size(), 2);
    }

    void emptyPage() {
        auto page = dictionary->page();
        QCOMPARE(page->termCount(), 0);
        QCOMPARE(page->termCountText(), localized("dictionary.termCount %@", {QStringLiteral("0")}));
        QVERIFY(!page->canClearAll());
        page->requestClearAll();
        QVERIFY(!page->showClearAllConfirmation());
        QVERIFY(!page->budget()->isShown());
        QCOMPARE(page->words()->contentState(), QStringLiteral("empty"));
    }

    // Clear-all asks first with the count; cancelling deletes nothing, confirming deletes everything and
    // posts one pair of notices.
    void clearAll() {
        dictionary->store(numbered(12));
        auto page = dictionary->page();
        QCOMPARE(page->termCount(), 12);
        page->requestClearAll();
        QVERIFY(page->showClearAllConfirmation());
        QCOMPARE(page->clearAllConfirmationMessage(),
                 localized("dictionary.clearAll.confirm.message %@", {QStringLiteral("12")}));
        page->cancelClearAll();
        QVERIFY(!page->showClearAllConfirmation());
        QCOMPARE(dictionary->terms().size(), 12);
        QTest::qWait(50);
        QVERIFY(dictionary->notices.isEmpty());
        page->requestClearAll();
        page->confirmClearAll();
        QVERIFY(!page->showClearAllConfirmation());
        QCOMPARE(dictionary->terms(), QStringList{});
        QCOMPARE(page->termCount(), 0);
        QCOMPARE(page->words()->contentState(), QStringLiteral("empty"));
        QCOMPARE(dictionary->tombstones().size(), 12);
        QVERIFY(dictionary->helperHeard(1));
        QTest::qWait(50);
        QCOMPARE(dictionary->notices, (QStringList{"dictionaryChanged", "dictionaryUpdated manual_ui"}));
    }

    // The search text lives in the window's sidebar state, so a page made again finds it; a page without
    // that state starts afresh.
    void theSearchTextSurvivesThePage() {
        dictionary->store({"orvo", "key"});
        {
            auto page = dictionary->page();
            page->words()->setSearchText(QStringLiteral("orv"));
        }
        QCOMPARE(dictionary->tabState.dictionarySearchText(), QStringLiteral("orv"));
        auto again = dictionary->page();
        QCOMPARE(again->words()->searchText(), QStringLiteral("orv"));
        QCOMPARE(visibleTerms(*again->words()), QStringList{"orvo"});
        QCOMPARE(again->selectedTab(), DictionaryProfileHelper::Tab::myWords);
        again.reset();
        {
            auto own = dictionary->page(false);
            own->words()->setSearchText(QStringLiteral("key"));
            QCOMPARE(visibleTerms(*own->words()), QStringList{"key"});
        }
        auto fresh = dictionary->page(false);
        QCOMPARE(fresh->words()->searchText(), QString());
        QCOMPARE(dictionary->tabState.dictionarySearchText(), QStringLiteral("orv"));
    }

    void budget_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<double>("fraction");
        QTest::addRow("none: nothing drawn") << 0 << false << 0.0;
        QTest::addRow("one") << 1 << true << 1.0 / 5000;
        QTest::addRow("2,500: half") << 2500 << true << 0.5;
        QTest::addRow("5,000: full") << 5000 << true << 1.0;
        QTest::addRow("6,200: full, never longer") << 6200 << true << 1.0;
    }
    void budget() {
        QFETCH(int, count);
        QFETCH(bool, shown);
        QFETCH(double, fraction);
        dictionary->store(numbered(count));
        DictionaryEntriesQuery entries(dictionary->container);
        DictionaryBudgetViewModel budget(entries);
        QCOMPARE(budget.isShown(), shown);
        QCOMPARE(budget.fillFraction(), fraction);
        QCOMPARE(budget.caption(),
                 localized("budget.total %@ %@", {QString::number(count), QStringLiteral("5000")}));
        // Follows the store.
        QSignalSpy changed(&budget, &DictionaryBudgetViewModel::changed);
        dictionary->store({"one more"});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(budget.count(), count + 1);
        QVERIFY(budget.isShown());
    }
};

ORVO_TEST_MAIN(tst_MyWordsViewModel)
#include "tst_MyWordsViewModel.moc"

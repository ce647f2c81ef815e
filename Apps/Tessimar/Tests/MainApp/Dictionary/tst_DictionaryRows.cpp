#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <MainApp/Views/Dictionary/DictionaryRowViewModel.h>
#include <MainApp/Views/Dictionary/PackageRowViewModel.h>

using namespace OrvoKeyboard;

namespace {

QString localized(const char* key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key), arguments);
}

std::shared_ptr<DictionaryPackage> package(QString termsJSON, bool isDefault = true) {
    auto made = std::make_shared<DictionaryPackage>();
    made->packageId = QStringLiteral("medical");
    made->name = QStringLiteral("Medicine");
    made->packageDescription = QStringLiteral("Terms of the clinic");
    made->category = QStringLiteral("Health");
    made->author = QStringLiteral("Orvo");
    made->iconName = QStringLiteral("book.closed");
    made->version = 3;
    made->isDefault = isDefault;
    made->termsJSON = std::move(termsJSON);
    return made;
}

} // namespace

// A word-list row and a term-package row, driven without a window.
class tst_DictionaryRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savingAnEdit_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QStringList>("reported");
        QTest::addRow("the stored term with spaces around it") << "Foo"
                                                               << "  Foo  " << QStringList{};
        QTest::addRow("a change of case") << "Foo"
                                          << "foo" << QStringList{"foo"};
        QTest::addRow("only spaces and line breaks") << "Foo"
                                                     << " \n \t " << QStringList{};
        QTest::addRow("a new term, trimmed") << "Foo"
                                             << "\u00a0Bar baz\n"
                                             << QStringList{"Bar baz"};
        QTest::addRow("the stored term unchanged") << "Foo"
                                                   << "Foo" << QStringList{};
    }
    void savingAnEdit() {
        QFETCH(QString, stored);
        QFETCH(QString, draft);
        QFETCH(QStringList, reported);
        DictionaryRowViewModel row;
        row.setTerm(stored);
        QSignalSpy edits(&row, &DictionaryRowViewModel::editRequested);
        row.startEdit();
        QVERIFY(row.isEditing());
        QCOMPARE(row.editedTerm(), stored);
        row.setEditedTerm(draft);
        row.saveEdit();
        QVERIFY(!row.isEditing());
        QStringList got;
        for (const auto& edit : edits)
            got.append(edit.first().toString());
        QCOMPARE(got, reported);
    }

    void badge_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("automatic");
        QTest::addRow("auto") << "auto" << true;
        QTest::addRow("Auto, another case") << "Auto" << false;
        QTest::addRow("manual") << "manual" << false;
        QTest::addRow("none") << "" << false;
    }
    void badge() {
        QFETCH(QString, source);
        QFETCH(bool, automatic);
        DictionaryRowViewModel row;
        row.setSource(source);
        QCOMPARE(row.isAutomatic(), automatic);
    }

    void background_data() {
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<QString>("background");
        QTest::addColumn<bool>("actions");
        QTest::addRow("neither") << false << false << "clear" << false;
        QTest::addRow("hovered") << false << true << "hover" << true;
        QTest::addRow("highlighted") << true << false << "highlight" << false;
        QTest::addRow("highlighted and hovered: the highlight wins, the buttons show")
            << true << true << "highlight" << true;
    }
    void background() {
        QFETCH(bool, highlighted);
        QFETCH(bool, hovered);
        QFETCH(QString, background);
        QFETCH(bool, actions);
        DictionaryRowViewModel row;
        row.setHighlighted(highlighted);
        row.setHovered(hovered);
        QCOMPARE(row.background(), background);
        QCOMPARE(row.property("showsActions").toBool(), actions);
    }

    // The context menu's edit while editing discards the draft; its delete while editing asks for the
    // deletion and leaves the row editing; cancel reports nothing and empties the draft.
    void editModeMenus() {
        DictionaryRowViewModel row;
        row.setTerm(QStringLiteral("Foo"));
        QSignalSpy edits(&row, &DictionaryRowViewModel::editRequested);
        QSignalSpy deletions(&row, &DictionaryRowViewModel::deleteRequested);
        row.startEdit();
        row.setEditedTerm(QStringLiteral("Draft"));
        row.startEdit();
        QCOMPARE(row.editedTerm(), QStringLiteral("Foo"));
        row.requestDelete();
        QCOMPARE(deletions.size(), 1);
        QVERIFY(row.isEditing());
        row.setEditedTerm(QStringLiteral("Bar"));
        row.cancelEdit();
        QVERIFY(!row.isEditing());
        QCOMPARE(row.editedTerm(), QString());
        QCOMPARE(edits.size(), 0);
    }

    void packageMatches_data() {
        QTest::addColumn<int>("matches");
        QTest::addColumn<int>("chips");
        QTest::addColumn<QString>("more");
        QTest::addRow("8: every one a chip") << 8 << 8 << "";
        QTest::addRow("9: the first 8 and one more") << 9 << 8 << "+1";
        QTest::addRow("none: no chip line") << 0 << 0 << "";
    }
    void packageMatches() {
        QFETCH(int, matches);
        QFETCH(int, chips);
        QFETCH(QString, more);
        QStringList matched;
        for (int i = 0; i < matches; ++i)
            matched.append(QStringLiteral("term%1").arg(i));
        PackageRowViewModel row({package(QStringLiteral("[\"a\",\"b\"]")), true, matched}, {});
        QCOMPARE(row.shownMatchedTerms(), matched.first(chips));
        QCOMPARE(row.moreMatchesText(), more);
    }

    void packageFields() {
        PackageRowViewModel shown({package(QStringLiteral("[\"a\",\"b\",\"a\"]")), true, {}}, {});
        QCOMPARE(shown.name(), QStringLiteral("Medicine"));
        QVERIFY(shown.isDefault());
        QCOMPARE(shown.defaultBadgeText(), localized("packages.default"));
        QCOMPARE(shown.versionText(), QStringLiteral("v3"));
        QCOMPARE(shown.termCount(), 3);
        QCOMPARE(shown.termCountText(), localized("packages.termCount %@", {QStringLiteral("3")}));
        QCOMPARE(shown.category(), QStringLiteral("Health"));
        QCOMPARE(shown.author(), QStringLiteral("Orvo"));
        QVERIFY(shown.isEnabled());

        PackageRowViewModel plain({package(QStringLiteral("not json"), false), false, {}}, {});
        QVERIFY(!plain.isDefault());
        QVERIFY(!plain.isEnabled());
        QCOMPARE(plain.termCount(), 0);
        PackageRowViewModel numbers({package(QStringLiteral("[1, 2]")), false, {}}, {});
        QCOMPARE(numbers.termCount(), 0);
    }

    // A flip calls back once with the new value; the row keeps showing the state it was built with.
    void packageSwitch() {
        QList<bool> calls;
        PackageRowViewModel row({package(QStringLiteral("[]")), false, {}},
                                [&](bool on) { calls.append(on); });
        row.toggle(true);
        QCOMPARE(calls, QList<bool>{true});
        QVERIFY(!row.isEnabled());
    }
};

ORVO_TEST_MAIN(tst_DictionaryRows)
#include "tst_DictionaryRows.moc"

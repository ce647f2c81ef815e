#include "../AccessibleReading.h"
#include "Dictionary/DictionaryFixture.h"

#include <CommonSettings/AppearanceState.h>
#include <CommonUI/CommonUI.h>
#include <CommonUI/Tokens.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/OwnAccessibleTree.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/SchemePreference.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <MainApp/Views/Dictionary/DictionaryAddTermsSheetViewModel.h>
#include <MainApp/Views/Dictionary/PackageRowViewModel.h>
#include <MainApp/Views/MainAppViews.h>

using namespace OrvoKeyboard;
using namespace std::chrono_literals;
using TestSupport::findItem;
using TestSupport::findItems;
using TestSupport::isShown;
using TestSupport::sendKey;
using TestSupport::typeText;

namespace {

TestSupport::PrivateXDisplay* display = nullptr;

QString localized(const char* key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key), arguments);
}

bool anyShown(const QList<QQuickItem*>& items) {
    return std::any_of(items.begin(), items.end(), isShown);
}

void compose(QQuickItem* field, const QString& preedit, const QString& commit = {}) {
    QInputMethodEvent event(preedit, {});
    if (!commit.isNull())
        event.setCommitString(commit);
    QCoreApplication::sendEvent(field, &event);
}

void click(QQuickWindow& window, QQuickItem* item) {
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// The file dialogs shown: Qt's widget dialog, since the test display has no desktop portal.
QList<QFileDialog*> shownFileDialogs() {
    QList<QFileDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            dialogs.append(dialog);
    return dialogs;
}

} // namespace

// The dictionary page, its import sheet, the summary and a package row under the page harness, in the
// states a user meets, light and dark; and the add field's focus and composition rules.
class tst_DictionaryView : public QObject {
    Q_OBJECT

    std::unique_ptr<DictionaryFixture> dictionary;

    std::unique_ptr<TestSupport::PageHarness> show(const QString& page, QObject* model,
                                                   const QString& property = QStringLiteral("viewModel"),
                                                   QSize size = QSize(840, 640)) {
        auto harness = std::make_unique<TestSupport::PageHarness>(
            MainAppViews::page(page), QVariantMap{{property, QVariant::fromValue(model)}}, size);
        if (!harness->show())
            return nullptr;
        return harness;
    }
    // The page with the store as it is; its activation has run.
    std::pair<std::unique_ptr<DictionaryPageViewModel>, std::unique_ptr<TestSupport::PageHarness>> page() {
        auto model = dictionary->page();
        auto view = show(QStringLiteral("Dictionary/DictionaryView.qml"), model.get());
        return {std::move(model), std::move(view)};
    }
    // Lets animations (the toast's slide, the row's fade) finish before a screenshot.
    static void settle() { QTest::qWait(400); }

private Q_SLOTS:
    void initTestCase() {
        CommonUI::registerQmlModule();
        MainAppViews::initialiseResources();
    }
    void init() {
        dictionary = std::make_unique<DictionaryFixture>(QStringLiteral("dictionaryview"));
        QVERIFY(dictionary->channelsRegistered());
    }
    void cleanup() {
        // Waits the models cancelled end on a later turn, inside the fixture's timeouts.
        QTest::qWait(20);
        dictionary.reset();
        // And the sync coordinator's debounce, and what the page's window deletes later.
        QTest::qWait(20);
    }

    void pageStates_data() {
        QTest::addColumn<int>("filler");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("screenshot");
        const QStringList terms{"OrvoKeyboard", "dictation", "Right Ctrl", "hands-free",   "New York",
                                "refinement",   "Ogg Opus",  "PulseAudio", "whisper mode", "voice edit"};
        QTest::addRow("empty") << 0 << QStringList{} << "" << QStringList{"emptyState"}
                               << QStringList{"wordList", "dictionaryBudget", "addButton"}
                               << "Dictionary-empty";
        QTest::addRow("a list") << 0 << terms << ""
                                << QStringList{"wordList", "dictionaryBudget", "budgetFill"}
                                << QStringList{"emptyState", "noResultsState", "clearSearchButton"}
                                << "Dictionary-list";
        QTest::addRow("a search hit")
            << 0 << terms << "orvo" << QStringList{"wordList", "clearSearchButton", "addButton"}
            << QStringList{"addUnavailableMessage"} << "Dictionary-search";
        QTest::addRow("no results") << 0 << terms << "Tessellation"
                                    << QStringList{"noResultsState", "addButton"} << QStringList{"wordList"}
                                    << "Dictionary-no-results";
        QTest::addRow("the invalid message")
            << 0 << terms << "New York, NY" << QStringList{"addUnavailableMessage", "noResultsState"}
            << QStringList{"addButton"} << "Dictionary-invalid";
        QTest::addRow("over the limit")
            << 4990 << terms << "Tessellation" << QStringList{"addUnavailableMessage", "dictionaryBudget"}
            << QStringList{"addButton"} << "Dictionary-over-limit";
    }
    void pageStates() {
        QFETCH(int, filler);
        QFETCH(QStringList, stored);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(QString, screenshot);
        QStringList fill;
        for (int i = 0; i < filler; ++i)
            fill.append(QStringLiteral("term%1").arg(i));
        dictionary->store(fill, QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC));
        dictionary->store(stored);
        dictionary->tabState.setDictionarySearchText(search);
        auto [model, view] = page();
        QVERIFY(view);
        for (const QString& name : shown)
            QVERIFY2(isShown(findItem(view->root(), name)), qPrintable(name));
        for (const QString& name : hidden)
            QVERIFY2(!isShown(findItem(view->root(), name)), qPrintable(name));
        QCOMPARE(findItem(view->root(), QStringLiteral("termCount"))->property("text").toString(),
                 localized("dictionary.termCount %@", {QString::number(filler + stored.size())}));
        QCOMPARE(findItem(view->root(), QStringLiteral("dictionaryAddField"))->property("text").toString(),
                 search);
        QCOMPARE(findItems(view->root(), QStringLiteral("dictionaryRow")).isEmpty(),
                 !shown.contains(QStringLiteral("wordList")));
        QVERIFY(view->capture(screenshot));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The clear-all confirmation is a card of the design system in either scheme: the card, its texts and
    // its buttons in the scheme's colours (a popup does not get the window's palette, so a stock dialog
    // stayed light in the dark scheme), the confirming button's text red.
    void theClearAllConfirmationFollowsTheScheme_data() { TestSupport::SchemePreference::addSchemeRows(); }
    void theClearAllConfirmationFollowsTheScheme() {
        QFETCH(bool, dark);
        const TestSupport::SchemePreference scheme(dark);
        dictionary->store({"OrvoKeyboard", "dictation"});
        auto [model, view] = page();
        QVERIFY(view);
        model->requestClearAll();
        auto* alert = view->root()->findChild<QObject*>(QStringLiteral("clearAllConfirmation"));
        QVERIFY(alert);
        QTRY_VERIFY(alert->property("opened").toBool());
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        QQuickItem* card = alert->property("background").value<QQuickItem*>();
        QQuickItem* title = findItem(view->window().contentItem(), QStringLiteral("clearAllTitle"));
        QQuickItem* message = findItem(view->window().contentItem(), QStringLiteral("clearAllMessage"));
        QQuickItem* cancel = findItem(view->window().contentItem(), QStringLiteral("clearAllCancel"));
        QQuickItem* confirm = findItem(view->window().contentItem(), QStringLiteral("clearAllConfirm"));
        QVERIFY(card && title && message && cancel && confirm);
        QCOMPARE(message->property("text").toString(), model->clearAllConfirmationMessage());
        const QImage frame = view->grab();
        // Beside the texts, inside the rounded corners.
        const QColor cardColour = TestSupport::colourAt(frame, card, QPointF(8, card->height() / 2));
        QVERIFY2(TestSupport::isCloseTo(cardColour, tokens.cardBackground()), qPrintable(cardColour.name()));
        QCOMPARE(title->property("color").value<QColor>().rgba(), tokens.textPrimary().rgba());
        QCOMPARE(message->property("color").value<QColor>().rgba(), tokens.textSecondary().rgba());
        const QColor cancelFill = TestSupport::colourAt(frame, cancel, QPointF(4, cancel->height() / 2));
        QVERIFY2(TestSupport::isCloseTo(
                     cancelFill, TestSupport::composited(tokens.fillTertiary(), tokens.cardBackground())),
                 qPrintable(cancelFill.name()));
        QCOMPARE(
            confirm->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>().rgba(),
            tokens.statusError().rgba());
        QVERIFY(view->capture(QStringLiteral("Dictionary-clear-all")));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The Import button is the design system's: a control fill outlined by the separator, its title in the
    // primary text colour, in either scheme. It was the stock grey button, light in the dark scheme.
    void theImportButtonFollowsTheScheme_data() { TestSupport::SchemePreference::addSchemeRows(); }
    void theImportButtonFollowsTheScheme() {
        QFETCH(bool, dark);
        const TestSupport::SchemePreference scheme(dark);
        auto [model, view] = page();
        QVERIFY(view);
        QQuickItem* button = findItem(view->root(), QStringLiteral("importButton"));
        QVERIFY(isShown(button));
        QCOMPARE(button->property("text").toString(), localized("dictionary.import.menu"));
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        auto* surface = button->property("background").value<QQuickItem*>();
        QVERIFY(surface);
        QCOMPARE(surface->objectName(), QStringLiteral("buttonSurface"));
        QCOMPARE(
            button->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>().rgba(),
            tokens.textPrimary().rgba());
        QVERIFY(TestSupport::movePointerOff(view->window()));
        const QImage frame = view->grab();
        const QColor fill = TestSupport::colourAt(frame, button, QPointF(6, button->height() / 2));
        QVERIFY2(TestSupport::isCloseTo(
                     fill, TestSupport::composited(tokens.fillTertiary(), tokens.backgroundPrimary())),
                 qPrintable(fill.name()));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // A screen reader names the page's dialogs by their titles: the import sheet was a dialog without a
    // name.
    void theDialogsHaveNames_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("name");
        QTest::addRow("the import sheet") << "addTermsSheetPopup" << localized("dictionary.addTerms.title");
        QTest::addRow("the clear-all confirmation")
            << "clearAllConfirmation" << localized("dictionary.clearAll.confirm.title");
    }
    void theDialogsHaveNames() {
        QFETCH(QString, dialog);
        QFETCH(QString, name);
        dictionary->store({"OrvoKeyboard", "dictation"});
        auto [model, view] = page();
        QVERIFY(view);
        if (dialog == QLatin1String("clearAllConfirmation"))
            model->requestClearAll();
        else
            QVERIFY(
                QMetaObject::invokeMethod(findItem(view->root(), QStringLiteral("importButton")), "clicked"));
        auto* popup = view->root()->findChild<QObject*>(dialog);
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        const auto tree = TestSupport::readOwnAccessibleTree();
        QVERIFY(tree);
        QVERIFY2(AccessibleReading::dialogNamesAmong(*tree) == QStringList{name},
                 qPrintable(TestSupport::AccessibleApplication::describe(*tree)));
        settle();
        QVERIFY(view->capture(QStringLiteral("Dictionary-dialog-") + dialog));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // Delete clears the dictionary; Cancel and Escape leave it as it is and close the confirmation.
    void theClearAllConfirmationsAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("left");
        QTest::addRow("delete") << "delete" << 0;
        QTest::addRow("cancel") << "cancel" << 2;
        QTest::addRow("escape") << "escape" << 2;
    }
    void theClearAllConfirmationsAnswers() {
        QFETCH(QString, answer);
        QFETCH(int, left);
        dictionary->store({"OrvoKeyboard", "dictation"});
        auto [model, view] = page();
        QVERIFY(view);
        view->window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&view->window()));
        model->requestClearAll();
        auto* alert = view->root()->findChild<QObject*>(QStringLiteral("clearAllConfirmation"));
        QTRY_VERIFY(alert->property("opened").toBool());
        QQuickItem* content = view->window().contentItem();
        if (answer == QLatin1String("escape"))
            sendKey(view->window(), Qt::Key_Escape);
        else
            QVERIFY(QMetaObject::invokeMethod(findItem(content, answer == QLatin1String("delete")
                                                                    ? QStringLiteral("clearAllConfirm")
                                                                    : QStringLiteral("clearAllCancel")),
                                              "clicked"));
        QTRY_VERIFY(!alert->property("visible").toBool());
        QVERIFY(!model->showClearAllConfirmation());
        QTRY_COMPARE(model->termCount(), left);
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // A row in edit mode, and a toast after an add with the new row highlighted.
    void editingAndToast() {
        dictionary->store({"OrvoKeyboard", "dictation", "Right Ctrl"});
        {
            // An automatic term shows its badge.
            ModelContext writer(dictionary->container);
            auto automatic = std::make_shared<DictionaryEntry>(
                QUuid::createUuid(), QStringLiteral("Tessimar"), QStringLiteral("auto"));
            automatic->createdAt = QDateTime::fromSecsSinceEpoch(1'500'000'000, Qt::UTC);
            writer.insert(automatic);
            writer.save();
        }
        auto [model, view] = page();
        QVERIFY(view);
        QVERIFY(anyShown(findItems(view->root(), QStringLiteral("autoBadge"))));
        QQuickItem* first = findItems(view->root(), QStringLiteral("dictionaryRow")).first();
        QObject* row = first->property("row").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(row, "startEdit"));
        QVERIFY(isShown(findItem(first, QStringLiteral("rowEditField"))));
        QVERIFY(isShown(findItem(first, QStringLiteral("rowSaveButton"))));
        QVERIFY(!isShown(findItem(first, QStringLiteral("rowTerm"))));
        QVERIFY(view->capture(QStringLiteral("Dictionary-row-editing")));
        QVERIFY(QMetaObject::invokeMethod(row, "cancelEdit"));

        model->words()->setSearchText(QStringLiteral("Opus"));
        model->words()->handleAdd();
        QVERIFY(
            QTest::qWaitFor([&] { return isShown(findItem(view->root(), QStringLiteral("toastCard"))); }));
        settle();
        QCOMPARE(findItem(view->root(), QStringLiteral("toastMessage"))->property("text").toString(),
                 localized("dictionary.toast.added"));
        QVERIFY(view->capture(QStringLiteral("Dictionary-toast")));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // A row's highlight fades in and out over the look beneath it, while a change of hover or of
    // appearance shows at once (the whole colour faded, also out of the hover and between schemes).
    void aRowFadesItsHighlightAlone() {
        TestSupport::PageHarness row(MainAppViews::page(QStringLiteral("Dictionary/DictionaryRowView.qml")),
                                     {{QStringLiteral("entryId"), QStringLiteral("1")},
                                      {QStringLiteral("term"), QStringLiteral("Ogg Opus")},
                                      {QStringLiteral("source"), QStringLiteral("manual")},
                                      {QStringLiteral("isHighlighted"), false},
                                      {QStringLiteral("isSelected"), false}},
                                     QSize(400, 48));
        QVERIFY(row.show());
        QQuickItem* background = findItem(row.root(), QStringLiteral("rowBackground"));
        QObject* model = row.root()->property("row").value<QObject*>();
        QVERIFY(background && model);
        const auto shown = [background] {
            return background->property("color").value<QColor>().name(QColor::HexArgb);
        };
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        const auto faint = [](QColor colour, double opacity) {
            colour.setAlphaF(opacity);
            return colour.name(QColor::HexArgb);
        };
        CommonSettings::AppearanceState& appearance = CommonSettings::AppearanceState::shared();
        const std::optional<CommonSettings::ColorScheme> preference = appearance.preference();
        appearance.setPreference(CommonSettings::ColorScheme::light);
        QCOMPARE(shown(), QStringLiteral("#00000000"));

        const QPointF centre(200, 24);
        QMouseEvent move(QEvent::MouseMove, centre, centre, row.window().mapToGlobal(centre), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&row.window(), &move);
        QTRY_VERIFY(model->property("isHovered").toBool());
        QCOMPARE(shown(), faint(tokens.cardBackground(), 0.3));
        appearance.setPreference(CommonSettings::ColorScheme::dark);
        QCOMPARE(shown(), faint(tokens.cardBackground(), 0.3));

        QVERIFY(row.root()->setProperty("isHighlighted", true));
        QCOMPARE(shown(), faint(tokens.cardBackground(), 0.3));
        // The fade's end, not a colour that rounds to it.
        QTRY_COMPARE(background->property("highlight").toReal(), 1.0);
        QCOMPARE(shown(), faint(tokens.brandPrimary(), 0.18));
        appearance.setPreference(CommonSettings::ColorScheme::light);
        QCOMPARE(shown(), faint(tokens.brandPrimary(), 0.18));
        QVERIFY(row.root()->setProperty("isHighlighted", false));
        QCOMPARE(shown(), faint(tokens.brandPrimary(), 0.18));
        QTRY_COMPARE(background->property("highlight").toReal(), 0.0);
        QCOMPARE(shown(), faint(tokens.cardBackground(), 0.3));

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&row.window(), &leave);
        QTRY_VERIFY(!model->property("isHovered").toBool());
        QCOMPARE(shown(), QStringLiteral("#00000000"));
        appearance.setPreference(preference);
        ORVO_VERIFY_NO_QML_WARNINGS(row);
    }

    // Return in the field adds the term; during a composition it adds nothing and the composition is the
    // input method's to confirm; Return after that adds the confirmed text.
    void returnAndComposition() {
        auto [model, view] = page();
        QVERIFY(view);
        QQuickItem* field = findItem(view->root(), QStringLiteral("dictionaryAddField"));
        view->window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&view->window()));
        QVERIFY(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
        typeText(view->window(), QStringLiteral("Orvo"));
        QCOMPARE(model->words()->searchText(), QStringLiteral("Orvo"));
        compose(field, QStringLiteral("ki"));
        QVERIFY(field->property("inputMethodComposing").toBool());
        QVERIFY(model->words()->inputMethodComposing());
        sendKey(view->window(), Qt::Key_Return);
        QCOMPARE(dictionary->terms(), QStringList{});
        // The input method confirms its composition.
        compose(field, QString(), QStringLiteral("Key"));
        QVERIFY(!model->words()->inputMethodComposing());
        QCOMPARE(model->words()->searchText(), QStringLiteral("OrvoKey"));
        QCOMPARE(dictionary->terms(), QStringList{});
        sendKey(view->window(), Qt::Key_Return);
        QCOMPARE(dictionary->terms(), QStringList{"OrvoKey"});
        QCOMPARE(field->property("text").toString(), QString());
        // The field keeps the focus.
        QTest::qWait(50);
        QVERIFY(field->hasActiveFocus());
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // Text from outside waits while a composition runs, and is taken once it ended without a text of its
    // own.
    void outsideTextDuringAComposition() {
        auto [model, view] = page();
        QVERIFY(view);
        QQuickItem* field = findItem(view->root(), QStringLiteral("dictionaryAddField"));
        QVERIFY(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
        compose(field, QStringLiteral("ni"));
        model->words()->setSearchText(QStringLiteral("outside"));
        QCOMPARE(field->property("text").toString(), QString());
        compose(field, QString(), QString());
        QVERIFY(
            QTest::qWaitFor([&] { return field->property("text").toString() == QLatin1String("outside"); }));
        QCOMPARE(model->words()->searchText(), QStringLiteral("outside"));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // A changed focus request makes the field take the focus (an increase or a decrease), the same value
    // does not; a field being edited keeps its caret and selection; shown again, it takes the focus.
    void focusRequests() {
        auto [model, view] = page();
        QVERIFY(view);
        QQuickItem* field = findItem(view->root(), QStringLiteral("dictionaryAddField"));
        QQuickItem* other = findItem(view->root(), QStringLiteral("importButton"));
        QVERIFY(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
        const auto request = [&](int value) {
            other->forceActiveFocus();
            QVERIFY(!field->hasActiveFocus());
            field->setProperty("focusRequest", value);
        };
        field->setProperty("focusRequest", 3);
        request(4);
        QVERIFY(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
        request(4);
        QTest::qWait(50);
        QVERIFY(!field->hasActiveFocus());
        request(2);
        QVERIFY(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));

        model->words()->setSearchText(QStringLiteral("dictation"));
        QVERIFY(QMetaObject::invokeMethod(field, "select", Q_ARG(int, 2), Q_ARG(int, 5)));
        model->words()->clearSearch();
        model->words()->setSearchText(QStringLiteral("dictation"));
        QVERIFY(QMetaObject::invokeMethod(field, "select", Q_ARG(int, 2), Q_ARG(int, 5)));
        field->setProperty("focusRequest", 9);
        QTest::qWait(50);
        QCOMPARE(field->property("selectionStart").toInt(), 2);
        QCOMPARE(field->property("selectionEnd").toInt(), 5);
        QCOMPARE(field->property("cursorPosition").toInt(), 5);

        other->forceActiveFocus();
        QQuickItem* list = findItem(view->root(), QStringLiteral("myWordsView"));
        list->setVisible(false);
        list->setVisible(true);
        QVERIFY(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // Typing a deleted row's term and deleting through the row's button.
    void deletingThroughTheRow() {
        dictionary->store({"orvo"});
        auto [model, view] = page();
        QVERIFY(view);
        QQuickItem* row = findItem(view->root(), QStringLiteral("dictionaryRow"));
        QQuickItem* remove = findItem(row, QStringLiteral("rowDeleteButton"));
        QVERIFY(remove);
        QVERIFY(!isShown(findItem(view->root(), QStringLiteral("rowActions"))));
        QVERIFY(QMetaObject::invokeMethod(remove, "clicked"));
        QCOMPARE(dictionary->terms(), QStringList{});
        QVERIFY(
            QTest::qWaitFor([&] { return isShown(findItem(view->root(), QStringLiteral("emptyState"))); }));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    void sheetStates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("screenshot");
        QTest::addRow("blank") << "" << QByteArray() << false
                               << QStringList{"textEntry", "chooseFileButton", "importPlaceholder"}
                               << QStringList{"importPlanSummary", "fileReview", "fileError"}
                               << "Sheet-blank";
        QTest::addRow("typed text, summary closed")
            << "OrvoKeyboard\nRight Ctrl\nNew York, NY\ndictation\ndictation\n"
            << QByteArray() << false << QStringList{"textEntry", "importPlanSummary", "skippedDisclosure"}
            << QStringList{"chooseFileButton", "skippedDetailList"} << "Sheet-text";
        QTest::addRow("typed text, summary open")
            << "OrvoKeyboard\nRight Ctrl\nNew York, NY\ndictation\ndictation\nexisting\n"
            << QByteArray() << true << QStringList{"skippedDetailList", "invalidLineSummary"} << QStringList{}
            << "Sheet-summary-open";
        QTest::addRow("a file under review")
            << "" << QByteArray("term\nOrvoKeyboard\nRight Ctrl\nexisting,\n") << false
            << QStringList{"fileReview", "importPlanSummary", "fileSymbol"}
            << QStringList{"textEntry", "chooseFileButton"} << "Sheet-file";
        QTest::addRow("a file error")
            << "" << QByteArray("caf\xe9\n") << false << QStringList{"fileError", "chooseFileButton"}
            << QStringList{"fileReview", "importPlanSummary"} << "Sheet-file-error";
    }
    void sheetStates() {
        QFETCH(QString, text);
        QFETCH(QByteArray, file);
        QFETCH(bool, expanded);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(QString, screenshot);
        dictionary->store({"existing"});
        DictionaryEntriesQuery entries(dictionary->container);
        DictionaryAddTermsSheetViewModel::Collaborators collaborators;
        collaborators.context = dictionary->context;
        collaborators.entries = &entries;
        collaborators.sleep = [](std::chrono::milliseconds, CommonKit::CancellationToken) -> QCoro::Task<> {
            co_return;
        };
        auto sheet = DictionaryAddTermsSheetViewModel::make(std::move(collaborators));
        auto view = show(QStringLiteral("Dictionary/DictionaryAddTermsSheet.qml"), sheet.get(),
                         QStringLiteral("viewModel"), QSize(520, 520));
        QVERIFY(view);
        if (!text.isEmpty()) {
            findItem(view->root(), QStringLiteral("importTextEditor"))->setProperty("text", text);
            QVERIFY(QTest::qWaitFor([&] { return sheet->hasContent() && !sheet->isRefreshing(); }));
        }
        if (!file.isEmpty()) {
            const QString path = dictionary->folder + (screenshot.endsWith(QLatin1String("error"))
                                                           ? QStringLiteral("/latin1.txt")
                                                           : QStringLiteral("/OrvoKeyboard terms.csv"));
            StoreTestSupport::writeFile(path, file);
            sheet->fileChosen(QUrl::fromLocalFile(path));
            QVERIFY(QTest::qWaitFor([&] { return !sheet->isLoadingFile() && !sheet->isRefreshing(); }));
        }
        sheet->summary()->setExpanded(expanded);
        settle();
        for (const QString& name : shown)
            QVERIFY2(isShown(findItem(view->root(), name)), qPrintable(name));
        for (const QString& name : hidden)
            QVERIFY2(!isShown(findItem(view->root(), name)), qPrintable(name));
        // A screen reader names every control; "Choose a File…" was a button without a name.
        const auto tree = TestSupport::readOwnAccessibleTree();
        QVERIFY(tree);
        const QStringList unnamed = AccessibleReading::unnamedControlsAmong(*tree);
        QVERIFY2(unnamed.isEmpty(), qPrintable(TestSupport::AccessibleApplication::describe(*tree)));
        if (shown.contains(QStringLiteral("chooseFileButton"))) {
            const auto named = std::find_if(tree->begin(), tree->end(), [](const auto& node) {
                return node.role == QLatin1String("push button") &&
                       node.name == localized("dictionary.import.chooseFile");
            });
            QVERIFY2(named != tree->end(), qPrintable(TestSupport::AccessibleApplication::describe(*tree)));
        }
        // A file under review points at what the sheet shows of it, the summary below; it asked the user
        // to review the terms below, and the sheet lists none.
        if (shown.contains(QStringLiteral("fileReview"))) {
            QCOMPARE(findItem(view->root(), QStringLiteral("fileReviewNote"))->property("text").toString(),
                     QStringLiteral("Check below what the file adds, then import it."));
            QVERIFY(
                TestSupport::shownTexts(view->root())
                    .contains(localized("dictionary.import.summary.readyFormat %@", {QStringLiteral("2")})));
        }
        QVERIFY(view->capture(screenshot));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // Without the module Qt Quick's own file dialog needs, "Choose a File…" says so and the sheet stays
    // usable. First of the file dialog's tests: once a test loaded the module, the process knows it.
    // A picker that cannot be shown leaves a message, and the sheet still takes typed terms.
    void aFilePickerThatCannotOpen() {
        DictionaryEntriesQuery entries(dictionary->container);
        DictionaryAddTermsSheetViewModel::Collaborators collaborators;
        collaborators.context = dictionary->context;
        collaborators.entries = &entries;
        auto sheet = DictionaryAddTermsSheetViewModel::make(std::move(collaborators));
        TestSupport::PageHarness view(
            MainAppViews::page(QStringLiteral("Dictionary/DictionaryAddTermsSheet.qml")),
            {{QStringLiteral("viewModel"), QVariant::fromValue(sheet.get())}}, QSize(520, 520));
        QVERIFY(view.show());
        sheet->filePickerUnavailable(QStringLiteral("the program runs without widgets"));
        QTRY_VERIFY(isShown(findItem(view.root(), QStringLiteral("fileError"))));
        QCOMPARE(sheet->fileErrorMessage(), localized("dictionary.import.file.pickerUnavailable"));
        settle();
        QVERIFY(view.capture(QStringLiteral("Sheet-no-file-picker")));
        findItem(view.root(), QStringLiteral("importTextEditor"))
            ->setProperty("text", QStringLiteral("alpha\nbeta"));
        QTRY_VERIFY(sheet->primaryActionEnabled());
        QVERIFY(QMetaObject::invokeMethod(findItem(view.root(), QStringLiteral("primaryButton")), "clicked"));
        QTRY_COMPARE(dictionary->terms(), (QStringList{"alpha", "beta"}));
        ORVO_VERIFY_NO_QML_WARNINGS(view);
    }

    // Import → "Choose a File…" → a UTF-8 file picked in the dialog and opened → Import: the terms reach
    // the store and the page says how many.
    void choosingAFileImportsIt() {
        dictionary->store({"existing"});
        const QString name = QStringLiteral("Terms from Ærøskøbing.txt");
        StoreTestSupport::writeFile(dictionary->folder + QLatin1Char('/') + name,
                                    QStringLiteral("Ærøskøbing\nOrvoKeyboard\nexisting\n北京\n").toUtf8());
        auto [model, view] = page();
        QVERIFY(view);
        QQuickWindow& window = view->window();
        QVERIFY(QMetaObject::invokeMethod(findItem(view->root(), QStringLiteral("importButton")), "clicked"));
        QQuickItem* chooseFile = nullptr;
        QTRY_VERIFY((chooseFile = findItem(window.contentItem(), QStringLiteral("chooseFileButton"))) &&
                    isShown(chooseFile));
        settle();
        click(window, chooseFile);
        QTRY_COMPARE(shownFileDialogs().size(), 1);
        QFileDialog* dialog = shownFileDialogs().constFirst();
        // It starts at home, for the file kinds the import reads; a second Choose raises it, never a
        // second one.
        QCOMPARE(dialog->directory().absolutePath(), QDir::homePath());
        QVERIFY(dialog->nameFilters().size() > 0);
        click(window, chooseFile);
        QCoreApplication::processEvents();
        QCOMPARE(shownFileDialogs().size(), 1);
        // The user types the file's path into the dialog's name field and presses Return.
        auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameField);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        nameField->setFocus();
        QTest::keyClicks(nameField, dictionary->folder + QLatin1Char('/') + name);
        QTest::keyClick(nameField, Qt::Key_Return);
        QTRY_VERIFY(shownFileDialogs().isEmpty());
        QQuickItem* fileName = nullptr;
        QTRY_VERIFY((fileName = findItem(window.contentItem(), QStringLiteral("fileName"))) &&
                    isShown(fileName));
        QCOMPARE(fileName->property("text").toString(), name);
        QQuickItem* primary = findItem(window.contentItem(), QStringLiteral("primaryButton"));
        QTRY_COMPARE(primary->property("text").toString(),
                     localized("dictionary.import.action.importFormat %@", {QStringLiteral("3")}));
        click(window, primary);
        QTRY_COMPARE(dictionary->terms().size(), 4);
        QVERIFY(dictionary->terms().contains(QStringLiteral("Ærøskøbing")));
        QVERIFY(dictionary->terms().contains(QStringLiteral("北京")));
        QTRY_VERIFY(!isShown(findItem(window.contentItem(), QStringLiteral("chooseFileButton"))));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    void packageRow_data() {
        QTest::addColumn<bool>("isDefault");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("matches");
        QTest::addColumn<QString>("screenshot");
        QTest::addRow("default, enabled, 9 matches") << true << true << 9 << "PackageRow-matches";
        QTest::addRow("not default, disabled, none") << false << false << 0 << "PackageRow-plain";
    }
    void packageRow() {
        QFETCH(bool, isDefault);
        QFETCH(bool, enabled);
        QFETCH(int, matches);
        QFETCH(QString, screenshot);
        auto package = std::make_shared<DictionaryPackage>();
        package->name = QStringLiteral("Medicine");
        package->packageDescription =
            QStringLiteral("Clinical terms, drug names and the abbreviations of a ward");
        package->category = QStringLiteral("Health");
        package->author = QStringLiteral("OrvoKeyboard");
        package->iconName = QStringLiteral("book.closed");
        package->version = 3;
        package->isDefault = isDefault;
        package->termsJSON = QStringLiteral("[\"ibuprofen\", \"paracetamol\", \"triage\"]");
        QStringList matched;
        for (int i = 0; i < matches; ++i)
            matched.append(QStringLiteral("term%1").arg(i));
        QList<bool> toggles;
        PackageRowViewModel row({package, enabled, matched}, [&](bool on) { toggles.append(on); });
        auto view = show(QStringLiteral("Dictionary/PackageRowView.qml"), &row, QStringLiteral("row"),
                         QSize(600, 110));
        QVERIFY(view);
        QCOMPARE(isShown(findItem(view->root(), QStringLiteral("defaultBadge"))), isDefault);
        QCOMPARE(isShown(findItem(view->root(), QStringLiteral("matchedTerms"))), matches > 0);
        QCOMPARE(findItems(view->root(), QStringLiteral("matchedTermChip")).size(), std::min(matches, 8));
        QQuickItem* toggle = findItem(view->root(), QStringLiteral("packageSwitch"));
        QVERIFY(QMetaObject::invokeMethod(toggle, "clicked"));
        QCOMPARE(toggles, QList<bool>{!enabled});
        QCOMPARE(toggle->property("isOn").toBool(), enabled);
        // The row draws no background of its own: it lies on the page's, which the window stands in for.
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        const auto paintPage = [&] { view->window().setColor(tokens.backgroundPrimary()); };
        paintPage();
        QObject::connect(&tokens, &CommonUI::Tokens::changed, &view->window(), paintPage);
        QVERIFY(view->capture(screenshot));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_DictionaryView, QApplication>(argc, argv, display);
}

#include "tst_DictionaryView.moc"

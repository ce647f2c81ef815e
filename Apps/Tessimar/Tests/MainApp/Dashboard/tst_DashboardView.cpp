#include "Dashboard/DashboardFixture.h"
#include "SignInHarness.h"

#include <CommonAuth/FeedbackClient.h>
#include <CommonUI/CommonUI.h>
#include <CommonUI/Tokens.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/StandInBackEnd.h>

#include <QApplication>
#include <QClipboard>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <MainApp/Views/Dashboard/StatsCardContent.h>
#include <MainApp/Views/MainAppViews.h>

using namespace OrvoKeyboard;
using TestSupport::findItem;
using TestSupport::findItems;
using TestSupport::isShown;
using TestSupport::StandInReply;

namespace {

TestSupport::PrivateXDisplay* display = nullptr;

QString localized(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
}

QJsonObject storedFeedback() {
    return {{"id", "f1"},          {"user_id", "u1"},  {"title", "t"},      {"content", "c"},
            {"category", "other"}, {"status", "open"}, {"created_at", "x"}, {"updated_at", "y"}};
}

// What a row does to the world before the page shows, and to the page once it shows.
using Setup = std::function<void(DashboardFixture&)>;
using Action = std::function<void(DashboardPageViewModel&, TestSupport::StandInBackEnd&)>;

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Action)

namespace {

// Where the preview's ellipsis stands.
enum class Ellipsis { none, afterTheText, atTheEdge };

// A key with Control held, sent as the program's own event (see TestSupport::sendKey).
void sendControlKey(QWindow& window, Qt::Key key) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::ControlModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
}

// The rectangle of the character at `position` of a TextEdit, in its own coordinates.
QRectF characterRect(QQuickItem* edit, int position) {
    QRectF rect;
    QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, position));
    return rect;
}

// The point of `item` at (`x`, `y`) in its window.
QPoint inWindow(const QQuickItem* item, qreal x, qreal y) {
    return item->mapToScene(QPointF(x, y)).toPoint();
}

} // namespace

Q_DECLARE_METATYPE(Ellipsis)

// The dashboard under the page harness, in the states a user meets, light and dark, with the chart, the
// reminder, the feedback card and its sheet; and the page's own controls doing what they say.
class tst_DashboardView : public QObject {
    Q_OBJECT

    std::unique_ptr<SignInHarness> service;
    std::unique_ptr<CommonAuth::FeedbackClient> client;
    std::unique_ptr<DashboardFixture> world;

    std::unique_ptr<DashboardPageViewModel> makePage(bool isActive = true) {
        auto collaborators = world->collaborators();
        collaborators.feedback.client = client.get();
        collaborators.feedback.openUrl = [](const QUrl&) { return true; };
        auto page = std::make_unique<DashboardPageViewModel>(std::move(collaborators), isActive);
        if (isActive)
            world->settle(*page);
        return page;
    }
    struct StartedPage {
        std::unique_ptr<DashboardPageViewModel> page;
        std::unique_ptr<TestSupport::PageHarness> view; // null when the page could not be shown
    };
    // The world started and its page shown, as a user opening the dashboard meets it.
    StartedPage startPage(bool isActive = true) {
        world->start();
        auto page = makePage(isActive);
        auto view = show(*page);
        return {std::move(page), std::move(view)};
    }
    static std::unique_ptr<TestSupport::PageHarness> show(DashboardPageViewModel& page,
                                                          QSize size = QSize(960, 760)) {
        auto harness = std::make_unique<TestSupport::PageHarness>(
            MainAppViews::page(QStringLiteral("Dashboard/DashboardView.qml")),
            QVariantMap{{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&page)}}, size);
        // The display's pointer starts over the feedback card: its footer actions would show in every state.
        if (!harness->show() || !TestSupport::movePointerOff(harness->window()))
            return nullptr;
        if (!QTest::qWaitFor([&] { return !page.feedback()->isHovered(); }))
            return nullptr;
        return harness;
    }
    // Lets animations (the reminder's fade, the chart's bars) end before a screenshot.
    static void settleAnimations() { QTest::qWait(400); }

    // A day of dictation: four hours today, one yesterday, and the newest record with its application.
    static void aBusyDay(DashboardFixture& fixture) {
        fixture.save(86400 + 3600, 120, 300);
        for (const auto& [hoursAgo, seconds, words] :
             {std::tuple{7, 240.0, 420}, {6, 480.0, 800}, {4, 180.0, 250}, {1, 300.0, 510}})
            fixture.save(qint64(hoursAgo) * 3600, seconds, words);
        fixture.save(
            600, 95, 160,
            QStringLiteral("Let's move the design review to Thursday afternoon.\n\nI'll send the "
                           "notes around before then, and we can go through the open questions together."),
            QStringLiteral("Mail"));
    }

private Q_SLOTS:
    void initTestCase() {
        CommonUI::registerQmlModule();
        MainAppViews::initialiseResources();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        service = std::make_unique<SignInHarness>(QStringLiteral("dashboard-view"));
        client = std::make_unique<CommonAuth::FeedbackClient>(*service->authClient, service->network,
                                                              service->journal);
        client->configure(service->backEnd.baseUrl());
        client->configure(
            CommonAuth::TokenProvider([]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }));
    }
    void init() {
        world = std::make_unique<DashboardFixture>(QStringLiteral("dashboardview"));
        QVERIFY(world->listening);
    }
    void cleanup() {
        world.reset();
        // What the page's window deletes later.
        QTest::qWait(20);
    }

    void pageStates_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<bool>("isActive");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("screenshot");
        const Action nothing = [](DashboardPageViewModel&, TestSupport::StandInBackEnd&) {};
        const auto feedbackForm = [](DashboardPageViewModel& page) {
            page.feedback()->startFeedback();
            page.feedback()->setFeedbackText(QStringLiteral("It wrote Thursday where I said Tuesday."));
        };
        QTest::addRow("the chart with data")
            << Setup(&aBusyDay) << true << nothing
            << QStringList{"usageChart",  "dailyTotals", "feedbackCard",
                           "previewText", "appTag",      "shortcutsHintCard"}
            << QStringList{"chartEmptyState",      "voiceRestReminder", "feedbackBody",
                           "viewFullOutputButton", "feedbackButton",    "copyButton"}
            << "Dashboard-chart";
        // The tile counts the first dictation's seconds as the chart beside it does.
        QTest::addRow("a first dictation under a minute")
            << Setup([](DashboardFixture& fixture) { fixture.save(300, 57.4, 12); }) << true << nothing
            << QStringList{"usageChart", "dailyTotals", "feedbackCard"} << QStringList{"chartEmptyState"}
            << "Dashboard-first-dictation";
        QTest::addRow("an empty today")
            << Setup([](DashboardFixture&) {}) << true << nothing
            << QStringList{"chartEmptyState", "statsGrid"}
            << QStringList{"usageChart", "dailyTotals", "feedbackCard"} << "Dashboard-empty-today";
        QTest::addRow("an empty past day") << Setup([](DashboardFixture& fixture) {
            fixture.save(5 * 86400, 60, 90);
            fixture.tabState.setDashboardChartDate(fixture.now.addDays(-2));
        }) << true << nothing << QStringList{"chartEmptyState", "feedbackCard"}
                                           << QStringList{"usageChart", "dailyTotals"}
                                           << "Dashboard-empty-past";
        QTest::addRow("loading shows the chart without totals")
            << Setup(&aBusyDay) << false << nothing << QStringList{"usageChart"}
            << QStringList{"chartEmptyState", "dailyTotals", "feedbackCard"} << "Dashboard-loading";
        QTest::addRow("the voice-rest reminder") << Setup([](DashboardFixture& fixture) {
            for (int i = 0; i < 4; ++i)
                fixture.save(60 + i * 600, 599, 900);
        }) << true << nothing << QStringList{"voiceRestReminder", "voiceRestCloseButton"}
                                                 << QStringList{"chartEmptyState"} << "Dashboard-voice-rest";
        QTest::addRow("the feedback form")
            << Setup(&aBusyDay) << true
            << Action([=](DashboardPageViewModel& page, TestSupport::StandInBackEnd&) { feedbackForm(page); })
            << QStringList{"feedbackBody", "quote", "feedbackEditor", "submitFeedbackButton"}
            << QStringList{"transcriptBody", "submitErrorLine", "feedbackPlaceholder"}
            << "Dashboard-feedback-form";
        QTest::addRow("the feedback form's error")
            << Setup(&aBusyDay) << true
            << Action([=](DashboardPageViewModel& page, TestSupport::StandInBackEnd& backEnd) {
                   backEnd.enqueue("POST", QStringLiteral("feedback/"), StandInReply::empty(500));
                   feedbackForm(page);
                   page.feedback()->submit();
                   TestSupport::await(page.feedback()->submission()->finished());
               })
            << QStringList{"feedbackBody", "submitErrorLine", "submitError"} << QStringList{"transcriptBody"}
            << "Dashboard-feedback-error";
        QTest::addRow("the feedback's success")
            << Setup(&aBusyDay) << true
            << Action([=](DashboardPageViewModel& page, TestSupport::StandInBackEnd& backEnd) {
                   backEnd.enqueue("POST", QStringLiteral("feedback/"),
                                   StandInReply::json(200, storedFeedback()));
                   feedbackForm(page);
                   page.feedback()->submit();
                   TestSupport::await(page.feedback()->submission()->finished());
               })
            << QStringList{"feedbackSuccess"} << QStringList{"transcriptBody", "feedbackBody"}
            << "Dashboard-feedback-success";
        QTest::addRow("the detail sheet")
            << Setup(&aBusyDay) << true
            << Action([](DashboardPageViewModel& page, TestSupport::StandInBackEnd&) {
                   page.feedback()->viewFullOutput();
               })
            << QStringList{"detailText", "detailDone"} << QStringList{} << "Dashboard-detail-sheet";
    }
    void pageStates() {
        QFETCH(Setup, setup);
        QFETCH(bool, isActive);
        QFETCH(Action, action);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(QString, screenshot);
        setup(*world);
        auto [page, view] = startPage(isActive);
        QVERIFY(view);
        action(*page, service->backEnd);
        QQuickItem* root = view->window().contentItem();
        for (const QString& name : shown)
            QTRY_VERIFY2(isShown(findItem(root, name)), qPrintable(name));
        for (const QString& name : hidden)
            QVERIFY2(!isShown(findItem(root, name)), qPrintable(name));
        settleAnimations();
        QVERIFY(view->capture(screenshot));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // A statistics tile draws its value in either form: parts with their units small, or a plain value
    // with its unit word after it; the symbol and the caption show either way.
    void theStatsCard_data() {
        QTest::addColumn<QVariantMap>("tile");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("screenshot");
        const QString caption = localized("dashboard.totalTime");
        StatsCardContent parts{QStringLiteral("clock"),
                               FormattedTime{{{QStringLiteral("1"), false},
                                              {localized("time.unit.hourShort"), true},
                                              {QStringLiteral(" "), false},
                                              {QStringLiteral("5"), false},
                                              {localized("time.unit.minShort"), true}}},
                               QString(),
                               localized("common.unit.min"),
                               caption,
                               false};
        parts.value = parts.timeComponents->displayString();
        QTest::newRow("parts, the unit word left out")
            << parts.toVariantMap() << QStringList{"1", localized("time.unit.hourShort"), " ",
                                                   "5", localized("time.unit.minShort"),  caption}
            << "Dashboard-stats-card-parts";
        const StatsCardContent plain{QStringLiteral("clock"),      std::nullopt, QStringLiteral("42"),
                                     localized("common.unit.min"), caption,      true};
        QTest::newRow("a plain value with its unit word")
            << plain.toVariantMap() << QStringList{"42", localized("common.unit.min"), caption}
            << "Dashboard-stats-card-plain";
        StatsCardContent alone = plain;
        alone.unit.reset();
        QTest::newRow("a plain value alone") << alone.toVariantMap() << QStringList{"42", caption} << "";
    }
    void theStatsCard() {
        QFETCH(QVariantMap, tile);
        QFETCH(QStringList, texts);
        QFETCH(QString, screenshot);
        TestSupport::PageHarness card(MainAppViews::page(QStringLiteral("Dashboard/StatsCardView.qml")),
                                      {{QStringLiteral("tile"), tile}}, QSize(200, 90));
        QVERIFY(card.show());
        QCOMPARE(TestSupport::shownTexts(card.root()), texts);
        // Large numbers, small units, on one baseline.
        const QList<QQuickItem*> values = findItems(card.root(), QStringLiteral("statsPlainValue"));
        QCOMPARE(values.size(), 1);
        QCOMPARE(isShown(values.first()), !tile.value(QStringLiteral("hasParts")).toBool());
        if (!screenshot.isEmpty())
            QVERIFY(card.capture(screenshot));
        ORVO_VERIFY_NO_QML_WARNINGS(card);
    }

    // The chart stands at its hours, labelled at five of them, and its header says what the card model
    // says; the chevrons step the day through the page.
    void theChartCard() {
        aBusyDay(*world);
        auto [page, view] = startPage();
        QVERIFY(view);
        QQuickItem* root = view->window().contentItem();
        QStringList labels;
        for (QQuickItem* label : findItems(root, QStringLiteral("hourLabel")))
            labels.append(label->property("text").toString());
        QCOMPARE(labels, (QStringList{"0", "6", "12", "18", "23"}));
        QCOMPARE(findItem(root, QStringLiteral("dayLabel"))->property("text").toString(),
                 localized("ios.home.chart.today"));
        QCOMPARE(findItem(root, QStringLiteral("totalValue"))->property("text").toString(),
                 QStringLiteral("21"));
        QVERIFY(!findItem(root, QStringLiteral("nextDayButton"))->isEnabled());
        QQuickItem* previous = findItem(root, QStringLiteral("previousDayButton"));
        QVERIFY(previous->isEnabled());
        QVERIFY(QMetaObject::invokeMethod(previous, "clicked"));
        world->settleLoads();
        QTRY_COMPARE(findItem(root, QStringLiteral("dayLabel"))->property("text").toString(),
                     localized("ios.home.chart.yesterday"));
        QCOMPARE(findItem(root, QStringLiteral("totalValue"))->property("text").toString(),
                 QStringLiteral("2"));
        QVERIFY(findItem(root, QStringLiteral("nextDayButton"))->isEnabled());
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // One bar per hour, each centred over its hour and as tall as its minutes on a scale a little above
    // the tallest bar, orange with 3-point corners; an hour without minutes draws nothing.
    void theBarsStandOverTheirHours() {
        aBusyDay(*world);
        auto [page, view] = startPage();
        QVERIFY(view);
        QQuickItem* root = view->window().contentItem();
        const QVariantList minutes = page->chart()->hourlyMinutes();
        double tallest = 0;
        for (const QVariant& value : minutes)
            tallest = std::max(tallest, value.toDouble());
        QVERIFY(tallest > 1);
        QQuickItem* chart = findItem(root, QStringLiteral("usageChart"));
        const QList<QQuickItem*> bars = findItems(chart, QStringLiteral("hourBar"));
        QCOMPARE(bars.size(), 24);
        const double plotHeight = chart->height() - 16;
        const QColor orange = CommonUI::Tokens::shared().statusWarning();
        for (QQuickItem* bar : bars) {
            const int hour = bar->property("index").toInt();
            const double expected = plotHeight * minutes[hour].toDouble() / (tallest * 1.05);
            QVERIFY2(qAbs(bar->height() - expected) < 0.5, qPrintable(QString::number(hour)));
            QCOMPARE(bar->y() + bar->height(), plotHeight);
            QCOMPARE(isShown(bar), minutes[hour].toDouble() > 0);
            if (!isShown(bar))
                continue;
            QCOMPARE(bar->property("radius").toDouble(), std::min(3.0, bar->height() / 2));
            QCOMPARE(bar->property("color").value<QColor>(), orange);
        }
        for (QQuickItem* label : findItems(chart, QStringLiteral("hourLabel"))) {
            const int hour = label->property("text").toInt();
            QQuickItem* bar = bars[hour];
            QCOMPARE(bar->property("index").toInt(), hour);
            QVERIFY(qAbs(label->x() + label->width() / 2 - (bar->x() + bar->width() / 2)) < 0.5);
        }
        QVERIFY(bars[23]->x() + bars[23]->width() <= chart->width());
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    void thePreviewKeepsThreeLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("shownLines");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<Ellipsis>("ellipsis");
        QTest::addColumn<QString>("screenshot");
        const QString paragraph = QStringLiteral(
            "The quarterly figures came in higher than we planned, so the team would like to bring the "
            "hiring "
            "forward by a month, starting with the two support roles and the second designer, and to move "
            "the "
            "office search to the autumn once the lease talks with the landlord have settled the price. "
            "Until "
            "then the budget stays as it is, and every team lead sends the plan for the next two quarters by "
            "the end of the month, with the training courses and the conference trips they want to keep.");
        QTest::addRow("a single line shows whole without an ellipsis")
            << QStringLiteral("Short note.") << 1 << false << Ellipsis::none << QString();
        QTest::addRow("three lines show whole")
            << QStringLiteral("One\nTwo\nThree") << 3 << false << Ellipsis::none << QString();
        QTest::addRow("the blank lines between paragraphs take no line")
            << QStringLiteral("One\n\nTwo\r\n\r\nThree") << 3 << false << Ellipsis::none << QString();
        QTest::addRow("a fourth line is cut and the third ends in an ellipsis")
            << QStringLiteral("One\nTwo\nThree\nFour") << 3 << true << Ellipsis::afterTheText
            << QStringLiteral("Dashboard-preview-lines-cut");
        QTest::addRow("a long paragraph is cut inside its third line, the ellipsis over its end")
            << paragraph << 3 << true << Ellipsis::atTheEdge
            << QStringLiteral("Dashboard-preview-paragraph-cut");
    }
    // The preview shows at most three lines, 4 points apart, and says with an ellipsis when more follow.
    void thePreviewKeepsThreeLines() {
        QFETCH(QString, text);
        QFETCH(int, shownLines);
        QFETCH(bool, truncated);
        QFETCH(Ellipsis, ellipsis);
        QFETCH(QString, screenshot);
        world->save(600, 95, 160, text, QStringLiteral("Mail"));
        auto [page, view] = startPage();
        QVERIFY(view);
        QQuickItem* preview = findItem(view->window().contentItem(), QStringLiteral("previewText"));
        QVERIFY(isShown(preview));
        auto* edit = preview->property("edit").value<QQuickItem*>();
        QVERIFY(edit);
        QCOMPARE(edit->property("text").toString(), page->feedback()->previewText());
        QCOMPARE(preview->property("truncated").toBool(), truncated);

        // The lines whose characters lie wholly inside the preview, and whether any lies below it.
        QList<QRectF> lines;
        bool hidden = false;
        for (int position = 0; position < page->feedback()->previewText().size(); ++position) {
            const QRectF rect = characterRect(edit, position);
            if (rect.bottom() > preview->height() + 0.5)
                hidden = true;
            else if (lines.isEmpty() || rect.y() > lines.last().y())
                lines.append(rect);
        }
        QCOMPARE(lines.size(), shownLines);
        QCOMPARE(hidden, truncated);
        for (qsizetype line = 1; line < lines.size(); ++line)
            QCOMPARE(lines[line].y() - lines[line - 1].bottom(), 4.0);
        QVERIFY(qAbs(preview->height() - lines.last().bottom()) < 1);

        QQuickItem* dots = findItem(preview, QStringLiteral("previewEllipsis"));
        QCOMPARE(isShown(dots), ellipsis != Ellipsis::none);
        if (ellipsis == Ellipsis::afterTheText) {
            // "Three" ends at position 13.
            QCOMPARE(dots->x(), characterRect(edit, 13).x());
            QCOMPARE(dots->y(), lines.last().y());
        } else if (ellipsis == Ellipsis::atTheEdge) {
            QCOMPARE(dots->x() + dots->width(), preview->width());
        }
        if (!screenshot.isEmpty())
            QVERIFY(view->capture(screenshot));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // A drag selects part of the preview and Ctrl+C copies it; Ctrl+A takes the whole prepared text, lines
    // hidden below the third included; a click elsewhere on the page ends the selection.
    void thePreviewCanBeSelectedAndCopied() {
        aBusyDay(*world);
        auto [page, view] = startPage();
        QVERIFY(view);
        QQuickView& window = view->window();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QQuickItem* preview = findItem(window.contentItem(), QStringLiteral("previewText"));
        auto* edit = preview->property("edit").value<QQuickItem*>();
        const QString whole = page->feedback()->previewText();
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));

        const QRectF first = characterRect(edit, 0);
        const qreal middle = first.center().y();
        QTest::mousePress(&window, Qt::LeftButton, {}, inWindow(edit, first.x() + 1, middle));
        for (qreal x = 20; x <= 120; x += 20)
            QTest::mouseMove(&window, inWindow(edit, x, middle));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, inWindow(edit, 120, middle));
        const QString selected = preview->property("selectedText").toString();
        QVERIFY2(selected.size() > 3, qPrintable(selected));
        QVERIFY(whole.startsWith(selected));
        QVERIFY(edit->hasActiveFocus());
        QVERIFY(view->capture(QStringLiteral("Dashboard-preview-selection")));
        sendControlKey(window, Qt::Key_C);
        QTRY_COMPARE(clipboard->text(), selected);

        sendControlKey(window, Qt::Key_A);
        QCOMPARE(preview->property("selectedText").toString(), whole);
        sendControlKey(window, Qt::Key_C);
        QTRY_COMPARE(clipboard->text(), whole);

        // The text takes no typing.
        TestSupport::typeText(window, QStringLiteral("xy"));
        QCOMPARE(edit->property("text").toString(), whole);

        QQuickItem* header = findItem(window.contentItem(), QStringLiteral("dashboardHeader"));
        QTest::mouseClick(&window, Qt::LeftButton, {}, inWindow(header, header->width() - 4, 4));
        QTRY_COMPARE(preview->property("selectedText").toString(), QString());
        QVERIFY(!edit->hasActiveFocus());
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The newest dictation's time stands in the card's header, inside the card's padding and whole, on the
    // dashboard of the main window at its smallest (1080 by 640 less the 220 of the sidebar and its
    // 1-point divider): with the record there when the page shows, and with the first record coming while
    // it shows, the card having been hidden until then.
    void theLatestTimeStaysInTheCardsHeader_data() {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<bool>("beforeThePageShows");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("screenshot");
        QTest::addRow("just now, the record there from the start")
            << qint64(5) << true << localized("popover.justNow") << "Dashboard-latest-just-now";
        QTest::addRow("a minute ago, the record there from the start") << qint64(70) << true << "1 min. ago"
                                                                       << "Dashboard-latest-minute-ago";
        QTest::addRow("just now, the first record made while the page shows")
            << qint64(5) << false << localized("popover.justNow") << "Dashboard-latest-first-record";
        QTest::addRow("a minute ago, the first record made while the page shows")
            << qint64(70) << false << "1 min. ago"
            << "";
    }
    void theLatestTimeStaysInTheCardsHeader() {
        QFETCH(qint64, secondsAgo);
        QFETCH(bool, beforeThePageShows);
        QFETCH(QString, time);
        QFETCH(QString, screenshot);
        const auto dictate = [&] {
            world->save(secondsAgo, 4, 5, QStringLiteral("Apples, bread, milk and coffee."),
                        QStringLiteral("OrvoKeyboard"));
        };
        if (beforeThePageShows)
            dictate();
        world->start();
        auto page = makePage();
        auto view = show(*page, QSize(1080 - 220 - 1, 640));
        QVERIFY(view);
        QQuickItem* root = view->window().contentItem();
        if (!beforeThePageShows) {
            QVERIFY(!isShown(findItem(root, QStringLiteral("feedbackCard"))));
            dictate();
        }
        QQuickItem* card = findItem(root, QStringLiteral("feedbackCard"));
        QTRY_VERIFY(isShown(card));
        // Under the pointer, the footer's actions take their room too.
        page->feedback()->setHovered(true);
        QQuickItem* recordTime = findItem(card, QStringLiteral("recordTime"));
        QTRY_COMPARE(recordTime->property("text").toString(), time);
        // A frame drawn: the layouts have placed what the new record and the hover brought.
        view->grab();
        const QRectF box =
            recordTime->mapRectToItem(card, QRectF(0, 0, recordTime->width(), recordTime->height()));
        const QRectF inside = QRectF(0, 0, card->width(), card->height()).adjusted(16, 16, -16, -16);
        QVERIFY2(inside.contains(box),
                 qPrintable(QStringLiteral("%1 of %2 lies at %3,%4 %5x%6 in a card of %7x%8")
                                .arg(time)
                                .arg(QLatin1String(QTest::currentDataTag()))
                                .arg(box.x())
                                .arg(box.y())
                                .arg(box.width())
                                .arg(box.height())
                                .arg(card->width())
                                .arg(card->height())));
        QVERIFY(recordTime->width() >= recordTime->property("implicitWidth").toReal());
        QVERIFY(!recordTime->property("truncated").toBool());
        if (!screenshot.isEmpty())
            QVERIFY(view->capture(screenshot));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The footer's actions show only under the pointer; the reminder's close button hides the reminder.
    void hoverAndDismissal() {
        for (int i = 0; i < 4; ++i)
            world->save(60 + i * 600, 599, 900);
        auto [page, view] = startPage();
        QVERIFY(view);
        QQuickItem* root = view->window().contentItem();
        for (const char* action : {"viewFullOutputButton", "feedbackButton", "copyButton"})
            QVERIFY2(!isShown(findItem(root, QLatin1String(action))), action);
        page->feedback()->setHovered(true);
        for (const char* action : {"viewFullOutputButton", "feedbackButton", "copyButton"})
            QTRY_VERIFY2(isShown(findItem(root, QLatin1String(action))), action);

        QVERIFY(isShown(findItem(root, QStringLiteral("voiceRestReminder"))));
        QVERIFY(QMetaObject::invokeMethod(findItem(root, QStringLiteral("voiceRestCloseButton")), "clicked"));
        QVERIFY(!page->showsVoiceRest());
        QTRY_VERIFY(!isShown(findItem(root, QStringLiteral("voiceRestReminder"))));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_DashboardView, QApplication>(argc, argv, display);
}

#include "tst_DashboardView.moc"

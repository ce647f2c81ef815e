#include <CommonKit/BundleInfo.h>
#include <CommonUI/CommonUI.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Support/ProgramLanguage.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>

#include <QApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Root/StoreOpenFailureViewModel.h>

using OrvoKeyboard::StoreFolderProbe;
using OrvoKeyboard::StoreOpenFailureViewModel;
using TestSupport::shownText;

Q_DECLARE_METATYPE(StoreFolderProbe::Cause)

// The message that the store could not be opened, under the page harness, for each cause, in English and
// in a language of the wide scripts: the title, why, the folder, and Quit, which Escape presses too.
class tst_StoreOpenFailureView : public QObject {
    Q_OBJECT

    static QString text(TestSupport::PageHarness& page, const QString& name) {
        return shownText(page.find(name));
    }

private Q_SLOTS:
    void initTestCase() {
        CommonUI::registerQmlModule();
        OrvoKeyboard::MainAppViews::initialiseResources();
    }

    void causes_data() {
        QTest::addColumn<StoreFolderProbe::Cause>("cause");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("messageKey");
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ja")}) {
            QTest::addRow("read-only, %s", qPrintable(language))
                << StoreFolderProbe::Cause::readOnly << language << "storeOpenFailure.readOnly %@";
            QTest::addRow("full, %s", qPrintable(language))
                << StoreFolderProbe::Cause::full << language << "storeOpenFailure.full %@";
            QTest::addRow("permission denied, %s", qPrintable(language))
                << StoreFolderProbe::Cause::permissionDenied << language
                << "storeOpenFailure.permissionDenied %@";
            QTest::addRow("the store itself, %s", qPrintable(language))
                << StoreFolderProbe::Cause::none << language << "storeOpenFailure.unopenable %@";
        }
    }
    void causes() {
        QFETCH(StoreFolderProbe::Cause, cause);
        QFETCH(QString, language);
        QFETCH(QString, messageKey);
        OrvoKeyboard::ProgramLanguage::apply(language);
        const auto english = qScopeGuard([] { OrvoKeyboard::ProgramLanguage::apply(QStringLiteral("en")); });
        const QString folder =
            QStringLiteral("/home/ada/.local/share/org.orvokeyboard.OrvoKeyboard/Database");
        StoreOpenFailureViewModel viewModel(folder, cause);
        TestSupport::PageHarness page(
            OrvoKeyboard::MainAppViews::page(QStringLiteral("Root/StoreOpenFailureView.qml")),
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&viewModel)}});
        QVERIFY(page.show());
        const QString product = OrvoKeyboard::AppConfig::productName();
        using TessimarCore::LocalizedStrings;
        QCOMPARE(text(page, QStringLiteral("storeOpenFailureTitle")),
                 LocalizedStrings::localized(QStringLiteral("storeOpenFailure.title %@"), {product}));
        QCOMPARE(text(page, QStringLiteral("storeOpenFailureMessage")),
                 LocalizedStrings::localized(messageKey, {product}));
        QCOMPARE(text(page, QStringLiteral("storeOpenFailureFolder")), folder);
        QCOMPARE(text(page, QStringLiteral("storeOpenFailureQuit")),
                 LocalizedStrings::localized(QStringLiteral("common.quit")));
        QVERIFY(TestSupport::textsWithMissingGlyphs(page.root()).isEmpty());
        QVERIFY(page.capture(QStringLiteral("StoreOpenFailure-%1")
                                 .arg(QString::fromLatin1(QTest::currentDataTag())
                                          .replace(QStringLiteral(", "), QStringLiteral("-"))
                                          .replace(QLatin1Char(' '), QLatin1Char('-')))));

        QSignalSpy quit(&viewModel, &StoreOpenFailureViewModel::quitRequested);
        QVERIFY(QMetaObject::invokeMethod(page.find(QStringLiteral("storeOpenFailureQuit")), "clicked"));
        QCOMPARE(quit.count(), 1);
        page.window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&page.window()));
        TestSupport::sendKey(page.window(), Qt::Key_Escape);
        QCOMPARE(quit.count(), 2);
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_StoreOpenFailureView, QApplication>(argc, argv);
}

#include "tst_StoreOpenFailureView.moc"

#include <CommonKit/BundleInfo.h>
#include <CommonUI/CommonUI.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>

#include <QApplication>
#include <QClipboard>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <MainApp/PreviewSupport/OrvoKeyboardLinuxPreviewRuntime.h>
#include <MainApp/Views/Links/LinkOpenFailureViewModel.h>
#include <MainApp/Views/MainAppViews.h>

using OrvoKeyboard::LinkOpenFailureViewModel;
using TestSupport::shownText;

namespace {
TestSupport::PrivateXDisplay* display = nullptr;
}

// The message that no browser or mail program could be started, under the page harness, for a web page
// and for a mail: what it says, the address a user can select and copy, and its buttons.
class tst_LinkOpenFailureView : public QObject {
    Q_OBJECT

    static QString text(TestSupport::PageHarness& page, const QString& name) {
        return shownText(page.find(name));
    }

private Q_SLOTS:
    void initTestCase() {
        CommonKit::BundleInfo::setMain({QStringLiteral("org.orvokeyboard.tests.linkopenfailureview%1.preview")
                                            .arg(QCoreApplication::applicationPid()),
                                        QStringLiteral("1.0.0"),
                                        QStringLiteral("1"),
                                        {}});
        CommonUI::registerQmlModule();
        OrvoKeyboard::MainAppViews::initialiseResources();
    }

    void kinds_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("screenshot");
        QTest::addRow("a web page")
            << QUrl(QStringLiteral("https://orvokeyboard.com/ja/download?platform=linux"))
            << "No web browser could be started"
            << "The page could not be opened. Copy its address and open it in the browser you use."
            << "https://orvokeyboard.com/ja/download?platform=linux"
            << "LinkOpenFailure-web";
        // The mail's subject and body stay out of what the user copies.
        QTest::addRow("a mail")
            << QUrl(
                   QStringLiteral("mailto:support@orvokeyboard.com?subject=OrvoKeyboard%20Feedback&body=It%20"
                                  "stopped%20after%20the%20code"))
            << "No mail program could be started"
            << "The e-mail could not be written here. Copy the address and write to it from the mail program "
               "or web mail you use."
            << "support@orvokeyboard.com"
            << "LinkOpenFailure-mail";
    }
    void kinds() {
        QFETCH(QUrl, url);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, address);
        QFETCH(QString, screenshot);
        const auto runtime = OrvoKeyboard::OrvoKeyboardLinuxPreviewRuntime::make();
        LinkOpenFailureViewModel viewModel;
        viewModel.show(url);
        TestSupport::PageHarness page(
            OrvoKeyboard::MainAppViews::page(QStringLiteral("Links/LinkOpenFailureView.qml")),
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&viewModel)}});
        QVERIFY(page.show());
        QCOMPARE(text(page, QStringLiteral("linkOpenFailureTitle")), title);
        QCOMPARE(text(page, QStringLiteral("linkOpenFailureMessage")), message);
        QCOMPARE(text(page, QStringLiteral("linkOpenFailureAddress")), address);
        QCOMPARE(text(page, QStringLiteral("linkOpenFailureCopy")), QStringLiteral("Copy"));
        QCOMPARE(text(page, QStringLiteral("linkOpenFailureClose")), QStringLiteral("Close"));
        QVERIFY(page.capture(screenshot));

        // The address can be selected, and only read.
        QQuickItem* field = page.find(QStringLiteral("linkOpenFailureAddress"));
        QVERIFY(field->property("readOnly").toBool());
        QVERIFY(field->property("selectByMouse").toBool());
        QVERIFY(QMetaObject::invokeMethod(field, "selectAll"));
        QCOMPARE(field->property("selectedText").toString(), address);

        QVERIFY(QMetaObject::invokeMethod(page.find(QStringLiteral("linkOpenFailureCopy")), "clicked"));
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
        QCOMPARE(text(page, QStringLiteral("linkOpenFailureCopy")), QStringLiteral("Copied"));
        QVERIFY(page.capture(screenshot + QStringLiteral("-copied")));
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_LinkOpenFailureView, QApplication>(argc, argv, display);
}

#include "tst_LinkOpenFailureView.moc"

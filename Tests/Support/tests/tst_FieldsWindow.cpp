#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/FieldsWindowProcess.h>
#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/TestMain.h>

#include <QElapsedTimer>
#include <QTest>

using TestSupport::AccessibleApplication;
using TestSupport::FieldsWindowProcess;

// The fields window that the end-to-end and insertion tests type into: over AT-SPI its fields can be
// found, read and written, and it reports every change on standard output.
class tst_FieldsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<FieldsWindowProcess> m_window;
    std::optional<AccessibleApplication> m_application;

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
        QVERIFY2(TestSupport::PrivateXDisplay::forThisProgram().isRunning(),
                 "the private X display did not start");
        m_window = std::make_unique<FieldsWindowProcess>();
        QVERIFY2(m_window->waitUntilReady(), "the fields window did not start");
        QVERIFY(QTest::qWaitFor(
            [this] {
                m_application.emplace(m_window->processID());
                return m_application->text(QStringLiteral("single")) &&
                       m_application->text(QStringLiteral("multi"));
            },
            30000));
    }
    void cleanupTestCase() {
        m_application.reset();
        m_window.reset();
    }

    void writtenOverAccessibilityIsReported_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("single line") << QByteArray("single") << QStringLiteral("Refined text.");
        QTest::newRow("single line, accents and emoji")
            << QByteArray("single") << QStringLiteral("Grüße 😀 ok");
        QTest::newRow("multi-line") << QByteArray("multi") << QStringLiteral("First line.\nSecond line.");
        QTest::newRow("multi-line, emptied") << QByteArray("multi") << QString();
    }
    void writtenOverAccessibilityIsReported() {
        QFETCH(QByteArray, field);
        QFETCH(QString, text);
        QVERIFY(m_window->set(field, QStringLiteral("placeholder")));
        const QString name = QString::fromLatin1(field);
        QVERIFY(m_application->setText(name, text));
        QVERIFY(QTest::qWaitFor([&] { return m_window->text(field) == text; }, 10000));
        QCOMPARE(m_application->text(name), text);
    }

    void insertedAtAPositionIsReported_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("single line") << QByteArray("single");
        QTest::newRow("multi-line") << QByteArray("multi");
    }
    void insertedAtAPositionIsReported() {
        QFETCH(QByteArray, field);
        QVERIFY(m_window->set(field, QStringLiteral("Hello world")));
        QVERIFY(m_application->insertText(QString::fromLatin1(field), 5, QStringLiteral(", dear")));
        QVERIFY(QTest::qWaitFor([&] { return m_window->text(field) == QStringLiteral("Hello, dear world"); },
                                10000));
    }

    // What the program is told to show is what AT-SPI reads.
    void setByCommandIsReadOverAccessibility() {
        QVERIFY(m_window->set("multi", QStringLiteral("one\ntwo")));
        QVERIFY(QTest::qWaitFor(
            [&] { return m_application->text(QStringLiteral("multi")) == QStringLiteral("one\ntwo"); },
            10000));
    }

    // A window told to stall its answers holds each accessibility request that long, then answers it; told
    // 0, it answers as before.
    void stalledAnswersComeLate() {
        QVERIFY(m_window->set("single", QStringLiteral("slow answer")));
        QVERIFY(m_window->send("stall-answers 300"));
        QElapsedTimer asked;
        asked.start();
        QCOMPARE(m_application->text(QStringLiteral("single")), QStringLiteral("slow answer"));
        QVERIFY2(asked.elapsed() >= 300, qPrintable(QString::number(asked.elapsed())));
        QVERIFY(m_window->send("stall-answers 0"));
        QVERIFY(m_window->set("single", QStringLiteral("prompt answer")));
        QCOMPARE(m_application->text(QStringLiteral("single")), QStringLiteral("prompt answer"));
    }
};

ORVO_TEST_MAIN(tst_FieldsWindow)
#include "tst_FieldsWindow.moc"

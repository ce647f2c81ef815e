#include <TestSupport/FieldsWindowProcess.h>
#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/TestMain.h>

#include <QElapsedTimer>
#include <QTest>

#include <atspi/atspi.h>

using TestSupport::FieldsWindowProcess;

namespace {

// Owns one reference of an AT-SPI object.
struct Accessible {
    AtspiAccessible* object = nullptr;
    Accessible() = default;
    explicit Accessible(AtspiAccessible* taken)
        : object(taken) {}
    Accessible(Accessible&& other) noexcept
        : object(std::exchange(other.object, nullptr)) {}
    Accessible& operator=(Accessible&& other) noexcept {
        std::swap(object, other.object);
        return *this;
    }
    ~Accessible() {
        if (object)
            g_object_unref(object);
    }
    explicit operator bool() const { return object != nullptr; }
};

QString takeText(gchar* text) {
    const QString value = QString::fromUtf8(text);
    g_free(text);
    return value;
}

Accessible application(qint64 processID) {
    Accessible desktop(atspi_get_desktop(0));
    const gint count = atspi_accessible_get_child_count(desktop.object, nullptr);
    for (gint index = 0; index < count; ++index) {
        Accessible candidate(atspi_accessible_get_child_at_index(desktop.object, index, nullptr));
        if (candidate && atspi_accessible_get_process_id(candidate.object, nullptr) == guint(processID))
            return candidate;
    }
    return {};
}

// The object named `name` below `root`, depth first.
Accessible named(AtspiAccessible* root, const QString& name, int depth = 0) {
    if (depth > 20)
        return {};
    const gint count = atspi_accessible_get_child_count(root, nullptr);
    for (gint index = 0; index < count; ++index) {
        Accessible child(atspi_accessible_get_child_at_index(root, index, nullptr));
        if (!child)
            continue;
        if (takeText(atspi_accessible_get_name(child.object, nullptr)) == name)
            return child;
        if (Accessible found = named(child.object, name, depth + 1))
            return found;
    }
    return {};
}

QString textOf(AtspiAccessible* field) {
    AtspiText* text = atspi_accessible_get_text_iface(field);
    const QString value = takeText(atspi_text_get_text(text, 0, -1, nullptr));
    g_object_unref(text);
    return value;
}

bool setTextOf(AtspiAccessible* field, const QString& value) {
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(field);
    if (!editable)
        return false;
    const bool set = atspi_editable_text_set_text_contents(editable, value.toUtf8().constData(), nullptr);
    g_object_unref(editable);
    return set;
}

bool insertInto(AtspiAccessible* field, int position, const QString& value) {
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(field);
    if (!editable)
        return false;
    const QByteArray utf8 = value.toUtf8();
    const bool inserted =
        atspi_editable_text_insert_text(editable, position, utf8.constData(), int(utf8.size()), nullptr);
    g_object_unref(editable);
    return inserted;
}

} // namespace

// The fields window that the end-to-end and insertion tests type into: over AT-SPI its fields can be
// found, read and written, and it reports every change on standard output.
class tst_FieldsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<FieldsWindowProcess> m_window;
    Accessible m_application;

    Accessible field(const QByteArray& name) {
        return named(m_application.object, QString::fromLatin1(name));
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
        QVERIFY2(TestSupport::PrivateXDisplay::forThisProgram().isRunning(),
                 "the private X display did not start");
        QCOMPARE(atspi_init(), 0);
        m_window = std::make_unique<FieldsWindowProcess>();
        QVERIFY2(m_window->waitUntilReady(), "the fields window did not start");
        QVERIFY(QTest::qWaitFor(
            [this] {
                m_application = application(m_window->processID());
                return m_application && field("single") && field("multi");
            },
            30000));
    }
    void cleanupTestCase() {
        m_application = {};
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
        Accessible object = this->field(field);
        QVERIFY(object);
        QVERIFY(setTextOf(object.object, text));
        QVERIFY(QTest::qWaitFor([&] { return m_window->text(field) == text; }, 10000));
        QCOMPARE(textOf(object.object), text);
    }

    void insertedAtAPositionIsReported_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("single line") << QByteArray("single");
        QTest::newRow("multi-line") << QByteArray("multi");
    }
    void insertedAtAPositionIsReported() {
        QFETCH(QByteArray, field);
        QVERIFY(m_window->set(field, QStringLiteral("Hello world")));
        Accessible object = this->field(field);
        QVERIFY(insertInto(object.object, 5, QStringLiteral(", dear")));
        QVERIFY(QTest::qWaitFor([&] { return m_window->text(field) == QStringLiteral("Hello, dear world"); },
                                10000));
    }

    // What the program is told to show is what AT-SPI reads.
    void setByCommandIsReadOverAccessibility() {
        QVERIFY(m_window->set("multi", QStringLiteral("one\ntwo")));
        Accessible object = field("multi");
        QVERIFY(QTest::qWaitFor([&] { return textOf(object.object) == QStringLiteral("one\ntwo"); }, 10000));
    }

    // A window told to stall its answers holds each accessibility request that long, then answers it; told
    // 0, it answers as before.
    void stalledAnswersComeLate() {
        QVERIFY(m_window->set("single", QStringLiteral("slow answer")));
        Accessible object = field("single");
        QVERIFY(m_window->send("stall-answers 300"));
        QElapsedTimer asked;
        asked.start();
        QCOMPARE(textOf(object.object), QStringLiteral("slow answer"));
        QVERIFY2(asked.elapsed() >= 300, qPrintable(QString::number(asked.elapsed())));
        QVERIFY(m_window->send("stall-answers 0"));
        QVERIFY(m_window->set("single", QStringLiteral("prompt answer")));
        QCOMPARE(textOf(object.object), QStringLiteral("prompt answer"));
    }
};

ORVO_TEST_MAIN(tst_FieldsWindow)
#include "tst_FieldsWindow.moc"

#include <CommonSettings/AppStorageKey.h>
#include <CommonSettings/UserDefault.h>
#include <CommonSettings/UserDefaults.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUuid>

using namespace CommonSettings;

namespace {

struct Shortcut {
    int keyCode = 0;
    QJsonObject toJson() const { return {{QStringLiteral("key_code"), keyCode}}; }
    static std::optional<Shortcut> fromJson(const QJsonObject& json) {
        if (!json.value(QStringLiteral("key_code")).isDouble())
            return std::nullopt;
        return Shortcut{json.value(QStringLiteral("key_code")).toInt()};
    }
};

std::shared_ptr<UserDefaults> freshSuite() {
    return UserDefaults::suite(QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Child process: writes one value into the suite file the parent names.
int writeFromAnotherProcess(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    UserDefaults defaults(QString::fromLocal8Bit(argv[2]));
    defaults.set(QStringLiteral("from child"), QStringLiteral("shared.key"));
    defaults.set(42, QStringLiteral("shared.count"));
    return 0;
}

} // namespace

class tst_UserDefaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valuesKeepTheirType_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QVariant(QStringLiteral("plain"));
        QTest::newRow("text that looks like a tag") << QVariant(QStringLiteral("@Bool(true)"));
        QTest::newRow("text with at signs") << QVariant(QStringLiteral("@@x"));
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("integer") << QVariant(qint64(-9'000'000'000));
        QTest::newRow("double") << QVariant(0.1);
        QTest::newRow("bytes") << QVariant(QByteArray("{\"a\":1}\0x", 9));
        QTest::newRow("date") << QVariant(QDateTime(QDate(2025, 1, 31), QTime(12, 34, 56, 789), Qt::UTC));
        QTest::newRow("list") << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")});
    }

    void valuesKeepTheirType() {
        QFETCH(QVariant, value);
        auto defaults = freshSuite();
        defaults->set(value, QStringLiteral("key"));
        // A second store on the same file reads what the first wrote.
        UserDefaults reopened(defaults->filePath());
        const QVariant read = reopened.object(QStringLiteral("key"));
        QCOMPARE(read.typeId(), value.typeId());
        QCOMPARE(read, value);
    }

    void conversions() {
        auto defaults = freshSuite();
        defaults->set(QStringLiteral("yes"), QStringLiteral("text"));
        defaults->set(3.7, QStringLiteral("double"));
        defaults->set(true, QStringLiteral("bool"));
        QVERIFY(defaults->boolValue(QStringLiteral("text")));
        QCOMPARE(defaults->integer(QStringLiteral("double")), 3);
        QCOMPARE(defaults->integer(QStringLiteral("bool")), 1);
        QCOMPARE(defaults->doubleValue(QStringLiteral("missing")), 0.0);
        QVERIFY(!defaults->boolValue(QStringLiteral("missing")));
        QCOMPARE(defaults->string(QStringLiteral("bool")), std::nullopt);
        QCOMPARE(defaults->data(QStringLiteral("text")), std::nullopt);
    }

    void removingAndInvalidValues() {
        auto defaults = freshSuite();
        defaults->set(1, QStringLiteral("key"));
        defaults->set(QVariant(), QStringLiteral("key"));
        QVERIFY(!defaults->contains(QStringLiteral("key")));
    }

    void suitesAreSharedPerName() {
        auto first = UserDefaults::suite(QStringLiteral("shared-suite"));
        auto second = UserDefaults::suite(QStringLiteral("shared-suite"));
        QCOMPARE(first.get(), second.get());
        QVERIFY(!UserDefaults::suite(QStringLiteral("a/b")));
        QVERIFY(!UserDefaults::suite(QString()));
    }

    void seesWhatAnotherProcessWrote() {
        auto defaults = freshSuite();
        QCOMPARE(defaults->string(QStringLiteral("shared.key")), std::nullopt);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--write-suite"), defaults->filePath()});
        QVERIFY(child.waitForFinished(20'000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(defaults->string(QStringLiteral("shared.key")), QStringLiteral("from child"));
        QCOMPARE(defaults->integer(QStringLiteral("shared.count")), 42);
    }

    void userDefaultReadsItsTypeOnly() {
        auto defaults = freshSuite();
        UserDefault<bool> onboarding(AppStorageKey::hasCompletedOnboarding, true, *defaults);
        QCOMPARE(onboarding.wrappedValue(), true);
        defaults->set(QStringLiteral("true"), AppStorageKey::hasCompletedOnboarding);
        QCOMPARE(onboarding.wrappedValue(), true); // text is not a truth value: the default
        onboarding.setWrappedValue(false);
        QCOMPARE(onboarding.wrappedValue(), false);
    }

    void userDefaultKeepsAStringList_data() {
        QTest::addColumn<QStringList>("written");
        QTest::newRow("two items") << QStringList{QStringLiteral("en-GB"), QStringLiteral("de")};
        QTest::newRow("empty") << QStringList{};
        QTest::newRow("item like a tag") << QStringList{QStringLiteral("@Int(1)")};
    }

    void userDefaultKeepsAStringList() {
        QFETCH(QStringList, written);
        auto defaults = freshSuite();
        UserDefault<QStringList> languages(QStringLiteral("languages"), {QStringLiteral("default")},
                                           *defaults);
        languages.setWrappedValue(written);
        QCOMPARE(languages.wrappedValue(), written);
        // A list that is not all text is no string list.
        defaults->set(QVariantList{1, QStringLiteral("a")}, QStringLiteral("languages"));
        QCOMPARE(languages.wrappedValue(), QStringList{QStringLiteral("default")});
    }

    void optionalUserDefaultRemovesOnNothing() {
        auto defaults = freshSuite();
        OptionalUserDefault<qint64> count(AppStorageKey::appOpenCount, *defaults);
        UserDefault<qint64> countWithDefault(AppStorageKey::appOpenCount, 9, *defaults);
        QCOMPARE(count.wrappedValue(), std::nullopt);
        count.setWrappedValue(4);
        QCOMPARE(countWithDefault.wrappedValue(), 4);
        count.setWrappedValue(std::nullopt);
        QVERIFY(!defaults->contains(AppStorageKey::appOpenCount));
        QCOMPARE(countWithDefault.wrappedValue(), 9);
    }

    void codableUserDefaultKeepsBadDataUntilWritten() {
        auto defaults = freshSuite();
        CodableUserDefault<Shortcut> shortcut(QStringLiteral("ShortcutConfiguration"), Shortcut{63},
                                              *defaults);
        QCOMPARE(shortcut.wrappedValue().keyCode, 63);
        defaults->set(QByteArray("{broken"), QStringLiteral("ShortcutConfiguration"));
        QCOMPARE(shortcut.wrappedValue().keyCode, 63);
        QCOMPARE(defaults->data(QStringLiteral("ShortcutConfiguration")), QByteArray("{broken"));
        shortcut.setWrappedValue(Shortcut{59});
        QCOMPARE(shortcut.wrappedValue().keyCode, 59);
        QCOMPARE(defaults->data(QStringLiteral("ShortcutConfiguration")), QByteArray("{\"key_code\":59}"));
    }
};

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--write-suite") == 0)
        return writeFromAnotherProcess(argc, argv);
    TestSupport::isolateProcessEnvironment();
    QCoreApplication app(argc, argv);
    tst_UserDefaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_UserDefaults.moc"

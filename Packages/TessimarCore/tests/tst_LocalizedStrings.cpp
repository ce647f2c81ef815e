#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using TessimarCore::LocalizedStrings;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The English table as it is built into the library from en.json, byte for byte.
QByteArray englishSource() {
    QFile file(QStringLiteral(":/TessimarCore/translations/en.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The keys as a table's text writes them, repeats included.
QStringList writtenKeys(const QByteArray& source) {
    static const QRegularExpression keyLine(QStringLiteral("^\\s*\"([^\"]+)\"\\s*:"),
                                            QRegularExpression::MultilineOption);
    QStringList written;
    for (auto match = keyLine.globalMatch(QString::fromUtf8(source)); match.hasNext();)
        written.append(match.next().captured(1));
    return written;
}

// The placeholders of a text in their order: "%@", "%lld", "%1", "%appName%".
QStringList placeholders(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("%(?:@|lld|\\d|[A-Za-z]+%)"));
    QStringList found;
    for (auto match = placeholder.globalMatch(text); match.hasNext();)
        found.append(match.next().captured(0));
    return found;
}

} // namespace

class tst_LocalizedStrings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lookup_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("localized");
        QTest::newRow("known key") << "update.required.title" << std::optional<QString>(u"Update required"_qs)
                                   << "Update required";
        QTest::newRow("unknown key") << "error.notInTheTable" << std::optional<QString>()
                                     << "error.notInTheTable";
        QTest::newRow("empty key") << "" << std::optional<QString>() << "";
    }
    void lookup() {
        QFETCH(QString, key);
        QTEST(LocalizedStrings::text(key), "text");
        QTEST(LocalizedStrings::localized(key), "localized");
    }

    void argumentsFillThePlaceholdersInOrder_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << "statusMenu.open %@" << QStringList{u"OrvoKeyboard"_qs}
                             << "Open OrvoKeyboard";
        QTest::newRow("two") << "recordingContextNotice.missingNamed %@ %@"
                             << QStringList{u"Headset"_qs, u"Laptop"_qs}
                             << "Headset is missing, using Laptop";
        QTest::newRow("an argument that holds a placeholder stays as given")
            << "recordingContextNotice.missingNamed %@ %@" << QStringList{u"%@ mic"_qs, u"Laptop"_qs}
            << "%@ mic is missing, using Laptop";
        QTest::newRow("fewer arguments leave the rest")
            << "recordingContextNotice.missingNamed %@ %@" << QStringList{u"Headset"_qs}
            << "Headset is missing, using %@";
        QTest::newRow("an unknown key is its own text")
            << "error.notInTheTable %@" << QStringList{u"x"_qs} << "error.notInTheTable x";
    }
    void argumentsFillThePlaceholdersInOrder() {
        QFETCH(QString, key);
        QFETCH(QStringList, arguments);
        QTEST(LocalizedStrings::localized(key, arguments), "text");
    }

    // A count's text takes the singular form for one thing in a language that has one; Chinese, Japanese
    // and Korean use the key's own form for every count, even with no table of their own.
    void countTexts_data() {
        QTest::addColumn<QLocale::Language>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        const QString terms = QStringLiteral("dictionary.import.summary.readyFormat %@");
        QTest::newRow("no terms") << QLocale::English << terms << qint64(0) << "0 terms ready to add";
        QTest::newRow("one term") << QLocale::English << terms << qint64(1) << "1 term ready to add";
        QTest::newRow("two terms") << QLocale::English << terms << qint64(2) << "2 terms ready to add";
        QTest::newRow("a unit without placeholders")
            << QLocale::English << QStringLiteral("settings.usage.times") << qint64(1) << "time";
        QTest::newRow("a text with no singular form")
            << QLocale::English << QStringLiteral("login.resendCountdown %@") << qint64(1)
            << "Send again in 1 s";
        for (const QLocale::Language oneForm : {QLocale::Chinese, QLocale::Japanese, QLocale::Korean})
            QTest::addRow("%s has one form", qPrintable(QLocale::languageToCode(oneForm)))
                << oneForm << terms << qint64(1) << "1 terms ready to add";
    }
    void countTexts() {
        QFETCH(QLocale::Language, language);
        QFETCH(QString, key);
        QFETCH(qint64, count);
        const QLocale before;
        QLocale::setDefault(QLocale(language));
        const QString text = LocalizedStrings::localizedCount(key, count, {QString::number(count)});
        QLocale::setDefault(before);
        QTEST(text, "text");
    }

    // The table every key falls back to: readable, each key once, no empty text, and as many placeholders
    // in each text as its key announces.
    void theEnglishTableIsWellFormed() {
        const QByteArray source = englishSource();
        QVERIFY(!source.isEmpty());
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(source, &error);
        QVERIFY2(document.isObject(), qPrintable(error.errorString()));
        // A repeated key would silently replace the first: count them in the text itself.
        const QStringList written = writtenKeys(source);
        const QJsonObject table = document.object();
        QCOMPARE(written.size(), table.size());
        QCOMPARE(LocalizedStrings::sourceKeys().size(), written.size());
        for (auto it = table.begin(); it != table.end(); ++it) {
            const QString text = it.value().toString();
            QVERIFY2(it.value().isString() && !text.trimmed().isEmpty(), qPrintable(it.key()));
            QVERIFY2(text != it.key(), qPrintable(it.key()));
            QVERIFY2(it.key().count(QLatin1String(" %@")) == text.count(QLatin1String("%@")),
                     qPrintable(it.key()));
            // A singular form stands beside its key, with the same placeholders.
            const qsizetype one = it.key().indexOf(QLatin1String(".one"));
            if (one >= 0 && (one + 4 == it.key().size() || it.key().at(one + 4) == QLatin1Char(' '))) {
                const QString base = it.key().left(one) + it.key().mid(one + 4);
                QVERIFY2(table.contains(base), qPrintable(it.key()));
                QCOMPARE(LocalizedStrings::singularKey(base), it.key());
                QCOMPARE(text.count(QLatin1Char('%')), table.value(base).toString().count(QLatin1Char('%')));
            }
        }
    }

    // Each offered language's table holds every key of the English table, no key the English table lacks,
    // and the English text's placeholders in their order; a repeated key would silently replace the first.
    void everyTableHasTheEnglishKeysAndPlaceholders_data() {
        QTest::addColumn<QString>("language");
        for (const QString& language : LocalizedStrings::translatedLanguages())
            QTest::addRow("%s", qPrintable(language)) << language;
    }
    void everyTableHasTheEnglishKeysAndPlaceholders() {
        QFETCH(QString, language);
        const QJsonObject english = QJsonDocument::fromJson(englishSource()).object();
        QVERIFY(!english.isEmpty());
        QFile file(LocalizedStrings::builtInFolder() + QLatin1Char('/') + language + QStringLiteral(".json"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray source = file.readAll();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(source, &error);
        QVERIFY2(document.isObject(), qPrintable(error.errorString()));
        const QJsonObject table = document.object();
        QCOMPARE(writtenKeys(source).size(), table.size());

        QStringList faults;
        for (auto it = english.begin(); it != english.end(); ++it) {
            const QJsonValue value = table.value(it.key());
            if (!value.isString() || value.toString().trimmed().isEmpty())
                faults.append(QStringLiteral("missing: ") + it.key());
            else if (placeholders(value.toString()) != placeholders(it.value().toString()))
                faults.append(QStringLiteral("placeholders differ: ") + it.key());
        }
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (!english.contains(it.key()))
                faults.append(QStringLiteral("not in the English table: ") + it.key());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The table of the chosen language answers; every key it lacks shows its English text, and a key no
    // table holds shows itself.
    void aKeyMissingFromTheTableShowsEnglish() {
        const QString folder = TestSupport::scratchPath(QStringLiteral("tables"));
        QFile fixture(folder + QStringLiteral("/xx.json"));
        QVERIFY(fixture.open(QIODevice::WriteOnly));
        fixture.write(R"({"common.cancel": "Xancel", "statusMenu.open %@": "Xopen %@"})");
        fixture.close();

        QVERIFY(LocalizedStrings::setLanguage(QStringLiteral("xx"), folder));
        QCOMPARE(LocalizedStrings::language(), u"xx"_qs);
        QCOMPARE(LocalizedStrings::localized(u"common.cancel"_qs), u"Xancel"_qs);
        QCOMPARE(LocalizedStrings::localized(u"statusMenu.open %@"_qs, {u"OrvoKeyboard"_qs}),
                 u"Xopen OrvoKeyboard"_qs);
        QCOMPARE(LocalizedStrings::localized(u"common.ok"_qs), u"OK"_qs);
        QCOMPARE(LocalizedStrings::localized(u"update.required.title"_qs), u"Update required"_qs);
        QCOMPARE(LocalizedStrings::text(u"error.notInTheTable"_qs), std::optional<QString>());
        QCOMPARE(LocalizedStrings::localized(u"error.notInTheTable"_qs), u"error.notInTheTable"_qs);

        QVERIFY(LocalizedStrings::setLanguage(QStringLiteral("en")));
        QCOMPARE(LocalizedStrings::localized(u"common.cancel"_qs), u"Cancel"_qs);
    }

    // Which table a language tag takes: its own, its language's, the one its script names, or none.
    void aLanguageTakesItsTable_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("found");
        QTest::addRow("Japanese") << "ja"
                                  << "ja" << true;
        QTest::addRow("Japanese of Japan") << "ja-JP"
                                           << "ja" << true;
        QTest::addRow("Korean of Korea") << "ko-KR"
                                         << "ko" << true;
        QTest::addRow("Simplified Chinese") << "zh-Hans"
                                            << "zh-Hans" << true;
        QTest::addRow("Chinese of China") << "zh-CN"
                                          << "zh-Hans" << true;
        QTest::addRow("Traditional Chinese") << "zh-Hant"
                                             << "zh-Hant" << true;
        QTest::addRow("Chinese of Taiwan") << "zh-TW"
                                           << "zh-Hant" << true;
        QTest::addRow("Traditional Chinese of Hong Kong") << "zh-Hant-HK"
                                                          << "zh-Hant-HK" << true;
        QTest::addRow("Chinese of Hong Kong") << "zh-HK"
                                              << "zh-Hant-HK" << true;
        QTest::addRow("English") << "en"
                                 << "en" << true;
        QTest::addRow("British English") << "en-GB"
                                         << "en" << true;
        QTest::addRow("a language without a table") << "de"
                                                    << "en" << false;
    }
    void aLanguageTakesItsTable() {
        QFETCH(QString, language);
        QFETCH(QString, table);
        QTEST(LocalizedStrings::setLanguage(language), "found");
        QCOMPARE(LocalizedStrings::language(), table);
        // A text of the table itself, which differs from the English one outside English.
        QFile file(LocalizedStrings::builtInFolder() + QLatin1Char('/') + table + QStringLiteral(".json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString cancel = QJsonDocument::fromJson(file.readAll())
                                   .object()
                                   .value(QStringLiteral("common.cancel"))
                                   .toString();
        QCOMPARE(LocalizedStrings::localized(u"common.cancel"_qs), cancel);
        QCOMPARE(cancel == QLatin1String("Cancel"), table == QLatin1String("en"));
        LocalizedStrings::setLanguage(QStringLiteral("en"));
    }
};

ORVO_TEST_MAIN(tst_LocalizedStrings)
#include "tst_LocalizedStrings.moc"

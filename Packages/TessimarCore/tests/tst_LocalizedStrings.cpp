#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

using TessimarCore::LocalizedStrings;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The English table as it is built into the library, byte for byte.
QByteArray englishSource() {
    QFile file(QStringLiteral(":/TessimarCore/translations/en.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
        const QRegularExpression keyLine(QStringLiteral("^\\s*\"([^\"]+)\"\\s*:"),
                                         QRegularExpression::MultilineOption);
        QStringList written;
        for (auto match = keyLine.globalMatch(QString::fromUtf8(source)); match.hasNext();)
            written.append(match.next().captured(1));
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

    // A language's Qt translation file answers the keys it holds; every other key keeps its English text.
    void aTranslationAnswersOverTheEnglishTable() {
        QVERIFY(!LocalizedStrings::installTranslation(QLocale(QLocale::Icelandic),
                                                      QStringLiteral(ORVO_TEST_TRANSLATIONS)));
        QVERIFY(LocalizedStrings::installTranslation(QLocale(QLocale::German, QLocale::Germany),
                                                     QStringLiteral(ORVO_TEST_TRANSLATIONS)));
        QCOMPARE(LocalizedStrings::localized(u"error.noSpeechDetected"_qs), u"Keine Sprache erkannt."_qs);
        QCOMPARE(LocalizedStrings::localized(u"hint.frequentShortcut.title %@"_qs, {u"Strg rechts"_qs}),
                 u"Zum Diktieren Strg rechts gedrückt halten"_qs);
        QCOMPARE(LocalizedStrings::localized(u"common.update"_qs), u"Update"_qs);
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>())
            QVERIFY(QCoreApplication::removeTranslator(translator));
        QCOMPARE(LocalizedStrings::localized(u"error.noSpeechDetected"_qs), u"No speech detected."_qs);
    }
};

ORVO_TEST_MAIN(tst_LocalizedStrings)
#include "tst_LocalizedStrings.moc"

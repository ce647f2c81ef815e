#include <CommonAuth/CommonAuthResources.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

using CommonAuth::CommonAuthResources;

namespace {

// The keys and English texts of the English catalogue, read from its source.
QList<std::pair<QString, QString>> englishMessages() {
    QFile file(QFINDTESTDATA("translations/CommonAuth_en.ts"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<std::pair<QString, QString>> messages;
    QXmlStreamReader xml(&file);
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source"))
            source = xml.readElementText();
        else if (xml.name() == QLatin1String("translation"))
            messages.append({source, xml.readElementText()});
    }
    return messages;
}

QStringList placeholders(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("%(?:lld|\\d|@)"));
    QStringList found;
    for (auto match = placeholder.globalMatch(text); match.hasNext();)
        found.append(match.next().captured(0));
    return found;
}

} // namespace

// Every interface language the programs offer has the package's error texts: its catalogue is found for
// the language and answers every key of the English one, with the same placeholders.
class tst_CommonAuthCatalogues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyLanguageHasEveryText_data() {
        QTest::addColumn<QString>("language");
        for (const char* language : {"zh-Hans", "zh-Hant", "zh-Hant-HK", "ja", "ko"})
            QTest::addRow("%s", language) << QString::fromLatin1(language);
    }
    void everyLanguageHasEveryText() {
        QFETCH(QString, language);
        const QList<std::pair<QString, QString>> english = englishMessages();
        QVERIFY(english.size() > 10);
        QTranslator translator;
        QVERIFY(translator.load(QLocale(language), QStringLiteral("CommonAuth"), QStringLiteral("_"),
                                CommonAuthResources::catalogueDirectory()));
        QVERIFY2(!translator.filePath().endsWith(QLatin1String("CommonAuth_en.qm")),
                 qPrintable(translator.filePath()));
        QStringList faults;
        for (const auto& [key, text] : english) {
            const QString translated = translator.translate("CommonAuth", key.toUtf8().constData());
            if (translated.trimmed().isEmpty() || translated == text)
                faults.append(QStringLiteral("missing: ") + key);
            else if (placeholders(translated) != placeholders(text))
                faults.append(QStringLiteral("placeholders differ: ") + key);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The Hong Kong catalogue is its own, not Taiwan's.
    void hongKongTakesItsOwnCatalogue() {
        QTranslator translator;
        QVERIFY(translator.load(QLocale(QStringLiteral("zh-Hant-HK")), QStringLiteral("CommonAuth"),
                                QStringLiteral("_"), CommonAuthResources::catalogueDirectory()));
        QVERIFY2(translator.filePath().endsWith(QLatin1String("CommonAuth_zh_Hant_HK.qm")),
                 qPrintable(translator.filePath()));
    }
};

ORVO_TEST_MAIN(tst_CommonAuthCatalogues)
#include "tst_CommonAuthCatalogues.moc"

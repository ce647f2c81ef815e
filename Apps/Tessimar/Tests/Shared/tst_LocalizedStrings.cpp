#include <Shared/Support/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

using OrvoKeyboard::LocalizedStrings;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A loaded catalogue that holds one key.
class OneKeyTranslator : public QTranslator {
public:
    QString translate(const char*, const char* sourceText, const char*, int) const override {
        return QByteArray(sourceText) == "error.noSpeechDetected" ? QStringLiteral("Keine Sprache erkannt.")
                                                                  : QString();
    }
    bool isEmpty() const override { return false; }
};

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

    void loadedTranslationWins() {
        OneKeyTranslator translator;
        QVERIFY(QCoreApplication::installTranslator(&translator));
        QCOMPARE(LocalizedStrings::localized(u"error.noSpeechDetected"_qs), u"Keine Sprache erkannt."_qs);
        // Keys the catalogue lacks keep their English text.
        QCOMPARE(LocalizedStrings::localized(u"common.update"_qs), u"Update"_qs);
        QVERIFY(QCoreApplication::removeTranslator(&translator));
        QCOMPARE(LocalizedStrings::localized(u"error.noSpeechDetected"_qs), u"No speech detected."_qs);
    }
};

ORVO_TEST_MAIN(tst_LocalizedStrings)
#include "tst_LocalizedStrings.moc"

#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>
#include <TestSupport/TestMain.h>

#include <QRegularExpression>

using namespace TessimarCore;

Q_DECLARE_METATYPE(std::optional<QStringList>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString sentinel = ASRSystemPrompt::dictionarySentinel;

std::optional<QStringList> list(std::initializer_list<const char*> items) {
    QStringList values;
    for (const char* item : items)
        values.append(QString::fromUtf8(item));
    return values;
}

} // namespace

// The recognition prompt and the filter that catches a recogniser echoing it.
class tst_ASRSystemPrompt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sentinelShape() {
        QCOMPARE(sentinel.size(), 15);
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z0-9]{15}$")).match(sentinel).hasMatch());
    }

    void prompt_data() {
        QTest::addColumn<std::optional<QStringList>>("dictionary");
        QTest::addColumn<std::optional<QString>>("context");
        QTest::addColumn<std::optional<QStringList>>("references");
        QTest::addColumn<std::optional<QString>>("prompt");
        const std::optional<QStringList> none;
        QTest::newRow("nothing") << none << std::optional<QString>() << none << std::optional<QString>();
        QTest::newRow("blank dictionary only")
            << list({" ", "\n\t"}) << std::optional<QString>() << none << std::optional<QString>();
        QTest::newRow("context only") << none << std::optional<QString>(QStringLiteral("In a terminal\nzsh"))
                                      << none << std::optional<QString>(QStringLiteral("In a terminal\nzsh"));
        QTest::newRow("spaces-only context kept") << none << std::optional<QString>(QStringLiteral("   "))
                                                  << none << std::optional<QString>(QStringLiteral("   "));
        QTest::newRow("empty context dropped")
            << none << std::optional<QString>(QString()) << none << std::optional<QString>();
        QTest::newRow("blank and real term")
            << list({" ", "Kubernetes"}) << std::optional<QString>() << none
            << std::optional<QString>(QStringLiteral("User dictionary: Kubernetes, ") + sentinel);
        QTest::newRow("empty reference list")
            << none << std::optional<QString>() << list({}) << std::optional<QString>();
        QTest::newRow("references untrimmed")
            << none << std::optional<QString>() << list({"", "a"})
            << std::optional<QString>(QStringLiteral("Reference texts: , a"));
        QTest::newRow("all three")
            << list({"  Ada Lovelace ", "", "Grace"}) << std::optional<QString>(QStringLiteral("Mail to Ada"))
            << list({"Dear Ada", " hi "})
            << std::optional<QString>(QStringLiteral("Mail to Ada\nUser dictionary: Ada Lovelace, Grace, ") +
                                      sentinel + QStringLiteral("\nReference texts: Dear Ada,  hi "));
    }
    void prompt() {
        QFETCH(std::optional<QStringList>, dictionary);
        QFETCH(std::optional<QString>, context);
        QFETCH(std::optional<QStringList>, references);
        QFETCH(std::optional<QString>, prompt);
        QCOMPARE(ASRSystemPrompt::buildASRSystemPrompt(dictionary, context, references), prompt);
        if (!context)
            QCOMPARE(ASRSystemPrompt::buildASRSystemPrompt(dictionary, references), prompt);
    }

    void echo_data() {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<std::optional<QStringList>>("dictionary");
        QTest::addColumn<bool>("echo");
        const auto words = list({"Alpha"});
        const QString lower = sentinel.toLower();
        QTest::newRow("sentinel and full stop") << sentinel + QStringLiteral(".") << words << true;
        QTest::newRow("the whole prompt line")
            << QStringLiteral("User dictionary: Alpha, ") + sentinel << words << true;
        QTest::newRow("lower case split by spaces and hyphens")
            << lower.left(5) + QStringLiteral(" ") + lower.mid(5, 5) + QStringLiteral("-") + lower.mid(10)
            << words << true;
        QTest::newRow("inside other letters")
            << QStringLiteral("é你") + sentinel + QStringLiteral("x") << words << true;
        QTest::newRow("no dictionary") << sentinel << std::optional<QStringList>() << false;
        QTest::newRow("blank dictionary") << sentinel << list({" ", ""}) << false;
        QTest::newRow("dictionary words only") << QStringLiteral("Alpha alpha") << words << false;
        QTest::newRow("empty transcript") << QString() << words << false;
        QTest::newRow("a part of the sentinel") << sentinel.left(14) << words << false;
    }
    void echo() {
        QFETCH(QString, transcript);
        QFETCH(std::optional<QStringList>, dictionary);
        QFETCH(bool, echo);
        QCOMPARE(ASRSystemPrompt::isASRHallucination(transcript, dictionary), echo);
    }
};

ORVO_TEST_MAIN(tst_ASRSystemPrompt)
#include "tst_ASRSystemPrompt.moc"

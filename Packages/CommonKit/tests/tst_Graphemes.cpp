#include <CommonKit/Graphemes.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using namespace CommonKit;

namespace {
// A family emoji: four people joined by zero-width joiners, eleven code units, one character.
const QString family = QStringLiteral("👨‍👩‍👧‍👦");
// "e" with a combining acute accent: two code units, one character.
const QString accented = QStringLiteral("e\u0301");
} // namespace

class tst_Graphemes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void counts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("ascii") << QStringLiteral("abc") << qsizetype(3);
        QTest::newRow("joined emoji") << family << qsizetype(1);
        QTest::newRow("combining accent") << accented + accented << qsizetype(2);
        QTest::newRow("flags pair up") << QStringLiteral("🇫🇷🇩🇪") << qsizetype(2);
        QTest::newRow("line break pair") << QStringLiteral("a\r\nb") << qsizetype(3);
    }

    void counts() {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QCOMPARE(graphemeCount(text), count);
    }

    void leading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("shorter than the count")
            << QStringLiteral("ab") << qsizetype(5) << QStringLiteral("ab");
        QTest::newRow("cut") << QStringLiteral("abcdef") << qsizetype(4) << QStringLiteral("abcd");
        QTest::newRow("none") << QStringLiteral("abc") << qsizetype(0) << QString();
        QTest::newRow("emoji kept whole")
            << family + family + QStringLiteral("x") << qsizetype(2) << family + family;
        QTest::newRow("accent kept with its letter")
            << accented + QStringLiteral("x") << qsizetype(1) << accented;
        QTest::newRow("fewer characters than code units")
            << family + QStringLiteral("ab") << qsizetype(3) << family + QStringLiteral("ab");
    }

    void leading() {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QFETCH(QString, expected);
        QCOMPARE(leadingGraphemes(text, count), expected);
    }
};

ORVO_TEST_MAIN(tst_Graphemes)
#include "tst_Graphemes.moc"

#include "../src/IniCodec.h"
#include "../src/IniDocument.h"

#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRandomGenerator>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTest>

using namespace CommonSettings;

namespace {

// QSettings keeps one parsed copy per file name in a process, so every file it reads gets a name of its own.
QString freshPath() {
    static int counter = 0;
    return TestSupport::scratchPath(QStringLiteral("ini")) + QStringLiteral("/%1.conf").arg(++counter);
}

QByteArray writtenByQSettings(const QVariantMap& values) {
    const QString path = freshPath();
    {
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), *it);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Keys and values as a reader gets them. QSettings looks a key up in its normalised form and never under an
// empty one, so values are compared under the keys that are normalised already.
struct Contents {
    QStringList keys;
    QVariantMap values;
    bool wellFormed = true;

    friend bool operator==(const Contents&, const Contents&) = default;
};

Contents readByQSettings(const QByteArray& bytes) {
    const QString path = freshPath();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    Contents contents;
    contents.keys = settings.allKeys();
    for (const QString& key : std::as_const(contents.keys)) {
        if (!key.isEmpty() && IniCodec::normalizedKey(key) == key)
            contents.values.insert(key, settings.value(key));
    }
    contents.wellFormed = settings.status() == QSettings::NoError;
    return contents;
}

Contents contentsOf(const IniDocument& document, bool wellFormed = true) {
    Contents contents;
    contents.keys = document.keys();
    for (const QString& key : std::as_const(contents.keys)) {
        if (!key.isEmpty() && IniCodec::normalizedKey(key) == key)
            contents.values.insert(key, document.value(key).value_or(QVariant()));
    }
    contents.wellFormed = wellFormed;
    return contents;
}

QDebug operator<<(QDebug debug, const Contents& contents) {
    return debug << contents.keys << contents.values << contents.wellFormed;
}

// Texts that exercise every escape: quotes, separators, edge spaces, controls, hex digits after a numeric
// escape, "@" forms, UTF-8 of two to four bytes and lone surrogates.
QString randomText(QRandomGenerator& random) {
    static const QStringList pieces = {
        QStringLiteral("a"),        QStringLiteral("Z9"),         QStringLiteral(" "),
        QStringLiteral("\t"),       QStringLiteral(","),          QStringLiteral(";"),
        QStringLiteral("="),        QStringLiteral("\""),         QStringLiteral("\\"),
        QStringLiteral("\n"),       QStringLiteral("\r"),         QString(QChar(0)),
        QString(QChar(1)),          QStringLiteral("\x7f"),       QStringLiteral("f"),
        QStringLiteral("@"),        QStringLiteral("@@"),         QStringLiteral("@ByteArray("),
        QStringLiteral("@String("), QStringLiteral("@Invalid()"), QStringLiteral(")"),
        QStringLiteral("é"),        QStringLiteral("€"),          QStringLiteral("🙂"),
        QString(QChar(0xD800)),     QString(QChar(0xDC00)),       QStringLiteral("[General]"),
        QStringLiteral("%41"),      QStringLiteral("/"),          QStringLiteral("?"),
    };
    QString text;
    const int count = random.bounded(0, 8);
    for (int i = 0; i < count; ++i)
        text += pieces.at(random.bounded(pieces.size()));
    return text;
}

QByteArray randomBytes(QRandomGenerator& random) {
    QByteArray bytes;
    const int count = random.bounded(0, 12);
    for (int i = 0; i < count; ++i)
        bytes += char(random.bounded(256));
    return bytes;
}

QString randomKey(QRandomGenerator& random) {
    static const QStringList pieces = {
        QStringLiteral("key"), QStringLiteral("K.2"), QStringLiteral("_-"),      QStringLiteral(" "),
        QStringLiteral("%"),   QStringLiteral("é"),   QStringLiteral("€"),       QStringLiteral("="),
        QStringLiteral(";"),   QStringLiteral("\\"),  QStringLiteral("General"), QStringLiteral("/"),
    };
    QString key;
    const int count = random.bounded(1, 5);
    for (int i = 0; i < count; ++i)
        key += pieces.at(random.bounded(pieces.size()));
    key = IniCodec::normalizedKey(key);
    return key.isEmpty() ? QStringLiteral("k") : key;
}

// Lines as people and other programs write them: comments, line ends of every kind, continued lines,
// quotes, lists, "@" forms, sections in any spelling, and lines QSettings cannot read.
QByteArray randomIniText(QRandomGenerator& random) {
    static const QList<QByteArray> sections = {
        "[General]", "[general ]", "[%General]", "[sec]", "[s%20p]",
        "[a\\b]",    "[%U00e9x]",  "[unclosed",  "[]",    "[sec] trailing",
    };
    static const QList<QByteArray> keyPieces = {"k", "K",  "a b", "%41",    "%U20AC", "%zz",
                                                "%", "\\", "é",   "\"q=\"", " ",      "x;"};
    static const QList<QByteArray> valuePieces = {
        "v",          "b c",         " ",        "\t",         ",",
        "\"",         "\\",          "\\n",      "\\x4",       "\\x41b",
        "\\x",        "\\0",         "\\07",     "\\q",        "\\\n",
        "\\\r\n",     "@ByteArray(", "@String(", "@Invalid()", "@Rect(1 2 3 4)",
        "@Size(1 2)", "@Point(3 4",  ")",        "@@",         "@",
        "\xc3\xa9",   "\xff",        "\xc3",     ";",          "=",
        "[",          "\\\"",
    };
    static const QList<QByteArray> lineEnds = {"\n", "\n", "\r\n", "\r", " ;note\n", "\n\n"};
    QByteArray text;
    if (random.bounded(8) == 0)
        text += "\xef\xbb\xbf";
    const int lines = random.bounded(1, 9);
    for (int line = 0; line < lines; ++line) {
        const int kind = random.bounded(12);
        if (kind == 0) {
            text += sections.at(random.bounded(sections.size()));
        } else if (kind == 1) {
            text += "; a comment = not a key";
        } else if (kind == 2) {
            text += "no equals sign";
        } else {
            const int keyCount = random.bounded(1, 3);
            for (int i = 0; i < keyCount; ++i)
                text += keyPieces.at(random.bounded(keyPieces.size()));
            text += random.bounded(4) == 0 ? " = " : "=";
            const int valueCount = random.bounded(0, 6);
            for (int i = 0; i < valueCount; ++i)
                text += valuePieces.at(random.bounded(valuePieces.size()));
        }
        if (line + 1 < lines || random.bounded(3) != 0)
            text += lineEnds.at(random.bounded(lineEnds.size()));
    }
    return text;
}

} // namespace

class tst_IniDocument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every kind of value QSettings writes reads back as QSettings reads it, and an untouched file is written
    // back byte for byte.
    void readsAndKeepsWhatQSettingsWrote_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QStringLiteral("text") << QVariant(QStringLiteral("plain"));
        QTest::newRow("empty text") << QStringLiteral("empty") << QVariant(QString());
        QTest::newRow("separators and quotes")
            << QStringLiteral("quoted") << QVariant(QStringLiteral(" lead, a;b=c \"q\" back\\slash "));
        QTest::newRow("controls") << QStringLiteral("controls")
                                  << QVariant(QStringLiteral("a\tb\nc\rd\x01"
                                                             "f\x7f\a\b\f\v"));
        QTest::newRow("nul") << QStringLiteral("nul") << QVariant(QString::fromUtf16(u"a\0b1", 4));
        QTest::newRow("unicode") << QStringLiteral("unicode") << QVariant(QStringLiteral("Grüße € 🙂 ÿ"));
        QTest::newRow("at sign") << QStringLiteral("at") << QVariant(QStringLiteral("@home"));
        QTest::newRow("tag-like") << QStringLiteral("tag") << QVariant(QStringLiteral("@@Int(5)"));
        QByteArray everyByte;
        for (int b = 0; b < 256; ++b)
            everyByte += char(b);
        QTest::newRow("every byte") << QStringLiteral("bytes") << QVariant(everyByte);
        QTest::newRow("bytes like a tag") << QStringLiteral("bytes") << QVariant(QByteArray("@ByteArray(x)"));
        QTest::newRow("key with spaces and symbols")
            << QStringLiteral("a key; with = signs % and é €") << QVariant(QStringLiteral("v"));
        QTest::newRow("key in a section") << QStringLiteral("group/sub/key") << QVariant(QStringLiteral("v"));
        QTest::newRow("section named General")
            << QStringLiteral("General/x") << QVariant(QStringLiteral("v"));
        QTest::newRow("string list") << QStringLiteral("list")
                                     << QVariant(QStringList{QStringLiteral("a"), QStringLiteral(" b, c "),
                                                             QString(), QStringLiteral("@x")});
        QTest::newRow("empty list") << QStringLiteral("list") << QVariant(QStringList{});
        QTest::newRow("variant list")
            << QStringLiteral("list") << QVariant(QVariantList{1, QStringLiteral("x"), QByteArray("y")});
        QTest::newRow("integer") << QStringLiteral("number") << QVariant(-42);
        QTest::newRow("double") << QStringLiteral("number") << QVariant(0.1);
        QTest::newRow("truth value") << QStringLiteral("bool") << QVariant(true);
        QTest::newRow("date") << QStringLiteral("date")
                              << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC));
        QTest::newRow("rect") << QStringLiteral("rect") << QVariant(QRect(1, -2, 3, 4));
        QTest::newRow("size") << QStringLiteral("size") << QVariant(QSize(5, 6));
        QTest::newRow("point") << QStringLiteral("point") << QVariant(QPoint(-7, 8));
        QTest::newRow("map") << QStringLiteral("map")
                             << QVariant(QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), true}});
    }

    void readsAndKeepsWhatQSettingsWrote() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // Beside other keys, so the layout of sections is part of what is kept.
        const QByteArray file = writtenByQSettings({{key, value},
                                                    {QStringLiteral("aaa"), QStringLiteral("first")},
                                                    {QStringLiteral("zzz/last"), QStringLiteral("last")}});
        const Contents expected = readByQSettings(file);
        QVERIFY(expected.values.contains(IniCodec::normalizedKey(key)));

        const IniDocument::Parsed parsed = IniDocument::parse(file);
        QCOMPARE(contentsOf(parsed.document, parsed.wellFormed), expected);
        QCOMPARE(parsed.document.serialized(), file);
    }

    // Text and bytes, the values the store writes, come out exactly as QSettings writes them.
    void writesTextAndBytesAsQSettingsDoes() {
        QRandomGenerator random(20250131);
        for (int round = 0; round < 200; ++round) {
            QVariantMap values;
            const int count = random.bounded(1, 6);
            for (int i = 0; i < count; ++i)
                values.insert(randomKey(random), random.bounded(3) == 0 ? QVariant(randomBytes(random))
                                                                        : QVariant(randomText(random)));
            IniDocument document;
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                document.setValue(it.key(), *it);
            const QByteArray expected = writtenByQSettings(values);
            if (document.serialized() != expected) {
                qWarning() << "ours" << document.serialized() << "QSettings" << expected;
                QFAIL("the file differs from QSettings' own");
            }
            // What a reader gets back is what the document holds.
            QCOMPARE(contentsOf(document), readByQSettings(expected));
        }
    }

    // Hand-written and damaged files read as QSettings reads them, and what we write back from them QSettings
    // reads with the same keys and values.
    void readsAnyFileAsQSettingsDoes() {
        QRandomGenerator random(7);
        for (int round = 0; round < 400; ++round) {
            const QByteArray file = randomIniText(random);
            const Contents expected = readByQSettings(file);
            const IniDocument::Parsed parsed = IniDocument::parse(file);
            const Contents ours = contentsOf(parsed.document, parsed.wellFormed);
            if (ours != expected) {
                qWarning() << "file" << file << "\nours" << ours << "\nQSettings" << expected;
                QFAIL("read differently from QSettings");
            }
            IniDocument rewritten = parsed.document;
            rewritten.setValue(QStringLiteral("zz.added"), QStringLiteral("new"));
            // QSettings reads what we wrote as we hold it (where QSettings itself would merge keys that
            // differ in a leading "/" or a section spelled "[]", we keep them apart).
            const Contents reread = readByQSettings(rewritten.serialized());
            const Contents expectedAfter = contentsOf(rewritten);
            if (reread != expectedAfter) {
                qWarning() << "file" << file << "\nwritten" << rewritten.serialized() << "\nread" << reread
                           << "\nexpected" << expectedAfter;
                QFAIL("what we wrote back reads differently");
            }
        }
    }

    // A last line cut off inside quotes or after a lone "\" must not swallow what is written after it.
    void aCutOffLastLineKeepsItsValue_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("open quote") << QByteArray("k=\"abc, d");
        QTest::newRow("lone backslash") << QByteArray("k=abc  \\");
        QTest::newRow("both") << QByteArray("k=\"abc\\");
        QTest::newRow("continued line") << QByteArray("k=abc\\\n");
    }

    void aCutOffLastLineKeepsItsValue() {
        QFETCH(QByteArray, file);
        const Contents original = readByQSettings(file);
        IniDocument document = IniDocument::parse(file).document;
        QCOMPARE(document.value(QStringLiteral("k")), original.values.value(QStringLiteral("k")));
        document.setValue(QStringLiteral("l"), QStringLiteral("after"));
        const Contents reread = readByQSettings(document.serialized());
        QCOMPARE(reread.values.value(QStringLiteral("k")), original.values.value(QStringLiteral("k")));
        QCOMPARE(reread.values.value(QStringLiteral("l")), QVariant(QStringLiteral("after")));
    }

    void changesLeaveOtherEntriesAsWritten() {
        // Spelled as no writer of ours would spell them; only the changed key is written afresh.
        const QByteArray file = "\xef\xbb\xbf; settings\r\n[General]\r\nb = \"x\"  ;note\r\nz=1\r\n"
                                "[my section]\nk=v\\\n  continued\n";
        IniDocument document = IniDocument::parse(file).document;
        document.setValue(QStringLiteral("z"), QStringLiteral("2"));
        document.remove(QStringLiteral("missing"));
        QCOMPARE(document.serialized(), QByteArray("[General]\nb= \"x\"  \nz=2\n\n[my%20section]\nk=v\\\n  "
                                                   "continued\n"));
        document.remove(QStringLiteral("my section/k"));
        QCOMPARE(document.serialized(), QByteArray("[General]\nb= \"x\"  \nz=2\n"));
    }
};

int main(int argc, char** argv) {
    TestSupport::isolateProcessEnvironment();
    QCoreApplication app(argc, argv);
    tst_IniDocument test;
    return TestSupport::runTests(test, argc, argv);
}

#include "tst_IniDocument.moc"

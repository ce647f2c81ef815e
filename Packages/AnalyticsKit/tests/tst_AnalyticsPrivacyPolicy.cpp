#include <AnalyticsKit/AnalyticsPrivacyPolicy.h>
#include <TestSupport/TestMain.h>

#include <QDateTime>
#include <QUuid>

#include <limits>

using namespace AnalyticsKit;

Q_DECLARE_METATYPE(std::optional<QVariant>)

namespace {

const AnalyticsPrivacyPolicy production = AnalyticsPrivacyPolicy::production;
const AnalyticsPrivacyPolicy developer = AnalyticsPrivacyPolicy::developer;

AnalyticsEvent makeEvent(const QString& name, const QVariantMap& parameters) {
    return AnalyticsEvent(name, parameters, QDateTime::currentDateTimeUtc());
}

const QString uuid = QStringLiteral("3f2a9c1e-7b4d-4e8a-9c21-0d5e6f7a8b9c");

} // namespace

class tst_AnalyticsPrivacyPolicy : public QObject {
    Q_OBJECT

    // Rows for sanitizeEvent in production: the event, whether it is sent, and the parameters it is sent
    // with (an empty map: sent without parameters).
    void addEventColumns() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantMap>("parameters");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QVariantMap>("expected");
    }

    void checkEvent() {
        QFETCH(QString, name);
        QFETCH(QVariantMap, parameters);
        QFETCH(bool, sent);
        QFETCH(QVariantMap, expected);
        const AnalyticsEvent original = makeEvent(name, parameters);
        const std::optional<AnalyticsEvent> result = production.sanitizeEvent(original);
        QCOMPARE(result.has_value(), sent);
        if (!result)
            return;
        QCOMPARE(result->name, name);
        QCOMPARE(result->timestamp, original.timestamp);
        if (expected.isEmpty()) {
            QVERIFY2(!result->parameters.has_value(), "an event whose parameters all went has none at all");
            return;
        }
        QVERIFY(result->parameters.has_value());
        QCOMPARE(*result->parameters, expected);
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            QCOMPARE(result->parameters->value(it.key()).typeId(), it.value().typeId());
    }

private Q_SLOTS:
    void safePrimitive_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<QVariant>>("expected");
        const auto same = [](const QVariant& value) { return std::optional<QVariant>(value); };
        const std::optional<QVariant> refused;

        QTest::newRow("text is trimmed")
            << QVariant(QStringLiteral("  hello \n")) << same(QStringLiteral("hello"));
        QTest::newRow("white space only") << QVariant(QStringLiteral(" \n\t ")) << refused;
        QTest::newRow("empty text") << QVariant(QString()) << refused;
        QTest::newRow("long text is cut to 128")
            << QVariant(QString(200, QLatin1Char('x'))) << same(QString(128, QLatin1Char('x')));
        QTest::newRow("cut counts after trimming")
            << QVariant(QStringLiteral("   ") + QString(130, QLatin1Char('y')))
            << same(QString(128, QLatin1Char('y')));
        // 130 family emoji of several code points each: the cut keeps whole user-perceived characters.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("cut by user-perceived characters")
            << QVariant(family.repeated(130)) << same(family.repeated(128));
        QTest::newRow("bool") << QVariant(false) << same(false);
        QTest::newRow("int") << QVariant(42) << same(42);
        QTest::newRow("64-bit int") << QVariant(qint64(1) << 40) << same(qint64(1) << 40);
        QTest::newRow("double") << QVariant(2.5) << same(2.5);
        QTest::newRow("double nan") << QVariant(std::numeric_limits<double>::quiet_NaN()) << refused;
        QTest::newRow("double infinity") << QVariant(std::numeric_limits<double>::infinity()) << refused;
        QTest::newRow("float") << QVariant(1.5f) << same(1.5f);
        QTest::newRow("float infinity") << QVariant(-std::numeric_limits<float>::infinity()) << refused;
        QTest::newRow("other number kind") << QVariant(quint64(7)) << same(quint64(7));
        QTest::newRow("date") << QVariant(QDateTime::currentDateTimeUtc()) << refused;
        QTest::newRow("list") << QVariant(QVariantList{1, 2}) << refused;
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("a"), 1}}) << refused;
        QTest::newRow("identifier") << QVariant(QUuid::createUuid()) << refused;
        QTest::newRow("bytes") << QVariant(QByteArray("raw")) << refused;
        QTest::newRow("nothing") << QVariant() << refused;
    }

    void safePrimitive() {
        QFETCH(QVariant, value);
        QFETCH(std::optional<QVariant>, expected);
        const std::optional<QVariant> result = AnalyticsPrivacyPolicy::safePrimitive(value);
        QCOMPARE(result.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(*result, *expected);
            QCOMPARE(result->typeId(), expected->typeId());
        }
    }

    void developerLetsEverythingThrough() {
        const AnalyticsEvent original(QStringLiteral("made_up_event"),
                                      QVariantMap{{QStringLiteral("when"), QDateTime::currentDateTimeUtc()},
                                                  {QStringLiteral("email"), QStringLiteral("a@b.example")}},
                                      QDateTime::currentDateTimeUtc());
        const std::optional<AnalyticsEvent> result = developer.sanitizeEvent(original);
        QVERIFY(result);
        QCOMPARE(result->name, original.name);
        QCOMPARE(*result->parameters, *original.parameters);

        const QVariantMap anything{{QStringLiteral("email"), QStringLiteral("a@b.example")}};
        QCOMPARE(developer.sanitizeSuperProperties(anything), anything);
        QCOMPARE(developer.sanitizeCrashReportExtras(anything), anything);
        const QMap<QString, QString> tags{{QStringLiteral("noise_category"), QStringLiteral("x")}};
        QCOMPARE(developer.sanitizeCrashReportTags(tags), tags);
    }

    void allowListsAndValues_data() {
        addEventColumns();
        QTest::newRow("unknown event")
            << "made_up_event" << QVariantMap{{"source", "x"}} << false << QVariantMap{};
        QTest::newRow("common keys for a launch")
            << "app_launched" << QVariantMap{{"source", "dock"}, {"email", "a@b.example"}} << true
            << QVariantMap{{"source", "dock"}};
        QTest::newRow("launch without parameters")
            << "app_launched" << QVariantMap{} << true << QVariantMap{};
        QTest::newRow("every parameter dropped gives none at all")
            << "app_became_active" << QVariantMap{{"transcript", "secret words"}} << true << QVariantMap{};
        QTest::newRow("screen view keeps only the screen name")
            << "screen_view" << QVariantMap{{"screen_name", "login"}, {"screen_class", "LoginView"}} << true
            << QVariantMap{{"screen_name", "login"}};
        QTest::newRow("an event's own keys replace the common ones")
            << "screen_view" << QVariantMap{{"screen_name", "login"}, {"platform", "macos"}} << true
            << QVariantMap{{"screen_name", "login"}};
        QTest::newRow("dictation event loses its extra keys")
            << "voice_capture_completed"
            << QVariantMap{{"detected_language", "en"},
                           {"total_processing_ms", 1234},
                           {"asr_provider", "asr-a"}}
            << true << QVariantMap{{"total_processing_ms", 1234}};
        QTest::newRow("bad values are dropped, the event stays")
            << "button_tapped" << QVariantMap{{"button_name", "  save  "}, {"screen", "   "}} << true
            << QVariantMap{{"button_name", "save"}};
        QTest::newRow("allowed feature")
            << "feature_used" << QVariantMap{{"feature_name", "dictionary_add_term"}, {"count", 2}} << true
            << QVariantMap{{"feature_name", "dictionary_add_term"}, {"count", 2}};
        QTest::newRow("feature outside the list")
            << "feature_used" << QVariantMap{{"feature_name", "secret_mode"}} << false << QVariantMap{};
        QTest::newRow("feature without a name")
            << "feature_used" << QVariantMap{{"count", 1}} << false << QVariantMap{};
        QTest::newRow("feature name that is not text")
            << "feature_used" << QVariantMap{{"feature_name", 5}} << false << QVariantMap{};
    }
    void allowListsAndValues() { checkEvent(); }

    void productionRules_data() {
        addEventColumns();
        const QVariantMap v1{{"schema_version", 1}};

        QTest::newRow("code sent with version 1") << "auth_code_sent" << v1 << true << v1;
        QTest::newRow("code sent without version")
            << "auth_code_sent" << QVariantMap{} << false << QVariantMap{};
        QTest::newRow("code sent with version 2")
            << "auth_code_sent" << QVariantMap{{"schema_version", 2}} << false << QVariantMap{};
        QTest::newRow("version as a 64-bit integer")
            << "auth_code_sent" << QVariantMap{{"schema_version", qint64(1)}} << false << QVariantMap{};
        QTest::newRow("version as a double")
            << "auth_code_sent" << QVariantMap{{"schema_version", 1.0}} << false << QVariantMap{};
        QTest::newRow("version as text")
            << "auth_code_sent" << QVariantMap{{"schema_version", "1"}} << false << QVariantMap{};
        QTest::newRow("code failed with a known reason")
            << "auth_code_failed" << QVariantMap{{"schema_version", 1}, {"reason", "rate_limited"}} << true
            << QVariantMap{{"schema_version", 1}, {"reason", "rate_limited"}};
        QTest::newRow("login failed with an unknown reason")
            << "auth_login_failed" << QVariantMap{{"schema_version", 1}, {"reason", "rate_limit"}} << false
            << QVariantMap{};
        QTest::newRow("auth completed needs a bool")
            << "auth_completed" << QVariantMap{{"schema_version", 1}, {"is_new_user", 1}} << false
            << QVariantMap{};
        QTest::newRow("first open") << "app_first_open"
                                    << QVariantMap{{"schema_version", 1},
                                                   {"observation_basis", "first_instrumented_open"}}
                                    << true
                                    << QVariantMap{{"schema_version", 1},
                                                   {"observation_basis", "first_instrumented_open"}};
        QTest::newRow("first open on another basis")
            << "app_first_open" << QVariantMap{{"schema_version", 1}, {"observation_basis", "install"}}
            << false << QVariantMap{};

        QTest::newRow("onboarding completed without version")
            << "onboarding_completed" << QVariantMap{} << true << QVariantMap{};
        QTest::newRow("onboarding started with version 2")
            << "onboarding_started" << QVariantMap{{"schema_version", 2}} << false << QVariantMap{};
        QTest::newRow("step completed, unversioned")
            << "onboarding_step_completed" << QVariantMap{{"step", 3}, {"step_name", "x"}} << true
            << QVariantMap{{"step", 3}, {"step_name", "x"}};
        QTest::newRow("step completed with an id alone")
            << "onboarding_step_completed" << QVariantMap{{"step", 3}, {"step_id", "mic_test"}} << false
            << QVariantMap{};
        QTest::newRow("step viewed with an unknown id")
            << "onboarding_step_viewed" << QVariantMap{{"schema_version", 1}, {"step_id", "Welcome"}} << false
            << QVariantMap{};
        QTest::newRow("step viewed")
            << "onboarding_step_viewed"
            << QVariantMap{{"schema_version", 1}, {"step_id", "welcome"}, {"step", 0}} << true
            << QVariantMap{{"schema_version", 1}, {"step_id", "welcome"}, {"step", 0}};

        const QVariantMap promo{{"action", "open"},
                                {"surface", "settings"},
                                {"current_platform", "macos"},
                                {"promoted_platforms", "ios,windows,android"}};
        QVariantMap promoLocale = promo;
        promoLocale.insert("locale", "zh-Hant-HK");
        QVariantMap promoOtherLocale = promo;
        promoOtherLocale.insert("locale", "de");
        QVariantMap promoOtherSurface = promo;
        promoOtherSurface.insert("surface", "menu");
        QTest::newRow("promo keeps a listed locale")
            << "cross_platform_promo" << promoLocale << true << promoLocale;
        QTest::newRow("promo loses another locale")
            << "cross_platform_promo" << promoOtherLocale << true << promo;
        QTest::newRow("promo on another surface")
            << "cross_platform_promo" << promoOtherSurface << false << QVariantMap{};

        const QVariantMap keyboard{{"platform", "ios_keyboard"}};
        QTest::newRow("cached refine loses an unknown relay age")
            << "cached_refine_tapped" << QVariantMap{{"platform", "ios_keyboard"}, {"relay_age", "ages"}}
            << true << keyboard;
        QTest::newRow("cached refine apply result needs an outcome")
            << "cached_refine_apply_result" << QVariantMap{{"platform", "ios_keyboard"}, {"outcome", "maybe"}}
            << false << QVariantMap{};

        QTest::newRow("any echo event on macos")
            << "orvo_echo_reply_started"
            << QVariantMap{{"platform", "macos"}, {"client_turn_index", 1}, {"is_reply_retry", false}}
            << false << QVariantMap{};
        QTest::newRow("echo event without parameters")
            << "orvo_echo_reply_started" << QVariantMap{} << false << QVariantMap{};
        const QVariantMap closeTap{
            {"platform", "ios_keyboard"}, {"action", "close"}, {"phase", "processing"}};
        QTest::newRow("close without a turn index")
            << "orvo_echo_action_tapped" << closeTap << true << closeTap;
        QTest::newRow("copy while recording") << "orvo_echo_action_tapped"
                                              << QVariantMap{{"platform", "ios_keyboard"},
                                                             {"action", "copy"},
                                                             {"phase", "recording"},
                                                             {"client_turn_index", 1}}
                                              << false << QVariantMap{};
        QTest::newRow("copy with turn index 101") << "orvo_echo_action_tapped"
                                                  << QVariantMap{{"platform", "ios_keyboard"},
                                                                 {"action", "copy"},
                                                                 {"phase", "reply_ready"},
                                                                 {"client_turn_index", 101}}
                                                  << false << QVariantMap{};
        QTest::newRow("copy without a turn index")
            << "orvo_echo_action_tapped"
            << QVariantMap{{"platform", "ios_keyboard"}, {"action", "copy"}, {"phase", "reply_ready"}}
            << false << QVariantMap{};
        const QVariantMap published{{"platform", "ios_keyboard"},   {"client_turn_index", 2},
                                    {"is_reply_retry", false},      {"client_reply_ms", 900},
                                    {"reply_character_count", 120}, {"can_continue", true}};
        QVariantMap publishedBadPolicy = published;
        publishedBadPolicy.insert("used_turn_pairs", 5);
        publishedBadPolicy.insert("max_turn_pairs", 3);
        QVariantMap publishedPolicy = published;
        publishedPolicy.insert("used_turn_pairs", 3);
        publishedPolicy.insert("max_turn_pairs", 5);
        QTest::newRow("published loses an inconsistent policy")
            << "orvo_echo_reply_published" << publishedBadPolicy << true << published;
        QTest::newRow("published keeps a consistent policy")
            << "orvo_echo_reply_published" << publishedPolicy << true << publishedPolicy;
        QTest::newRow("entry accepted for an accepted reason") << "orvo_echo_entry_resolved"
                                                               << QVariantMap{{"platform", "ios_keyboard"},
                                                                              {"entry_surface", "voice"},
                                                                              {"outcome", "accepted"},
                                                                              {"reason", "reattached"}}
                                                               << true
                                                               << QVariantMap{{"platform", "ios_keyboard"},
                                                                              {"entry_surface", "voice"},
                                                                              {"outcome", "accepted"},
                                                                              {"reason", "reattached"}};
        QTest::newRow("entry blocked for an accepted reason") << "orvo_echo_entry_resolved"
                                                              << QVariantMap{{"platform", "ios_keyboard"},
                                                                             {"entry_surface", "voice"},
                                                                             {"outcome", "blocked"},
                                                                             {"reason", "reattached"}}
                                                              << false << QVariantMap{};
        QTest::newRow("reply failed with an unknown code")
            << "orvo_echo_reply_failed"
            << QVariantMap{{"platform", "ios_keyboard"}, {"client_turn_index", 1},
                           {"is_reply_retry", true},     {"client_reply_ms", 10},
                           {"error_code", "oops"},       {"reply_retry_supported", true}}
            << false << QVariantMap{};
        QTest::newRow("corrupt file loses its record count")
            << "orvo_echo_telemetry_dropped"
            << QVariantMap{{"platform", "ios_keyboard"},
                           {"reason", "corrupt_file"},
                           {"incident_count", 1},
                           {"known_dropped_record_count", 7}}
            << true
            << QVariantMap{{"platform", "ios_keyboard"}, {"reason", "corrupt_file"}, {"incident_count", 1}};
        QTest::newRow("expired needs a record count")
            << "orvo_echo_telemetry_dropped"
            << QVariantMap{{"platform", "ios_keyboard"}, {"reason", "expired"}, {"incident_count", 1}}
            << false << QVariantMap{};

        QTest::newRow("action id is upper-cased")
            << "voice_capture_completed" << QVariantMap{{"logical_action_id", uuid}, {"platform", "macos"}}
            << true << QVariantMap{{"logical_action_id", uuid.toUpper()}, {"platform", "macos"}};
        QTest::newRow("action id without hyphens is removed")
            << "voice_capture_completed"
            << QVariantMap{{"logical_action_id", QString(uuid).remove(QLatin1Char('-'))},
                           {"platform", "macos"}}
            << true << QVariantMap{{"platform", "macos"}};
        QTest::newRow("action id in braces is removed")
            << "voice_capture_failed"
            << QVariantMap{{"logical_action_id", QLatin1Char('{') + uuid + QLatin1Char('}')},
                           {"platform", "macos"}}
            << true << QVariantMap{{"platform", "macos"}};
        const QVariantMap usage{
            {"platform", "macos"}, {"usage_context", "normal"}, {"activation_schema_version", 1}};
        QTest::newRow("usage context kept on macos") << "voice_capture_completed" << usage << true << usage;
        QTest::newRow("unknown usage context removes both") << "voice_capture_completed"
                                                            << QVariantMap{{"platform", "macos"},
                                                                           {"usage_context", "party"},
                                                                           {"activation_schema_version", 1}}
                                                            << true << QVariantMap{{"platform", "macos"}};
        QTest::newRow("usage context without a platform removes both")
            << "voice_capture_completed"
            << QVariantMap{{"usage_context", "normal"}, {"activation_schema_version", 1}} << true
            << QVariantMap{};
        QTest::newRow("usage context only on the completed event")
            << "voice_capture_failed" << QVariantMap{{"platform", "macos"}, {"error_type", "network"}} << true
            << QVariantMap{{"platform", "macos"}, {"error_type", "network"}};
        QTest::newRow("purpose removed on macos")
            << "voice_capture_failed" << QVariantMap{{"platform", "macos"}, {"capture_purpose", "dictation"}}
            << true << QVariantMap{{"platform", "macos"}};
        QTest::newRow("purpose kept on the phone keyboard")
            << "voice_capture_cancelled"
            << QVariantMap{{"platform", "ios_keyboard"}, {"capture_purpose", "orvo_echo"}} << true
            << QVariantMap{{"platform", "ios_keyboard"}, {"capture_purpose", "orvo_echo"}};
        QTest::newRow("unlisted events pass unchanged")
            << "error_occurred" << QVariantMap{{"error_type", "x"}, {"stage", "asr"}} << true
            << QVariantMap{{"error_type", "x"}, {"stage", "asr"}};
    }
    void productionRules() { checkEvent(); }

    void propertyMaps() {
        const QMap<QString, QString> user{{QStringLiteral("platform"), QStringLiteral("macos")},
                                          {QStringLiteral("app_version"), QStringLiteral("1.2")},
                                          {QStringLiteral("email"), QStringLiteral("a@b.example")}};
        QCOMPARE(production.sanitizeUserProperties(user),
                 (QMap<QString, QString>{{QStringLiteral("platform"), QStringLiteral("macos")},
                                         {QStringLiteral("app_version"), QStringLiteral("1.2")}}));
        QCOMPARE(
            production.sanitizeFlagProperties({{QStringLiteral("platform_user_id"), QStringLiteral("u1")},
                                               {QStringLiteral("platform"), QStringLiteral("macos")}}),
            (QVariantMap{{QStringLiteral("platform_user_id"), QStringLiteral("u1")}}));
        QCOMPARE(
            production.sanitizeCrashReportTags({{QStringLiteral("noise.category"), QStringLiteral("x")},
                                                {QStringLiteral("noise_category"), QStringLiteral("y")}}),
            (QMap<QString, QString>{{QStringLiteral("noise.category"), QStringLiteral("x")}}));
        QCOMPARE(
            production.sanitizeCrashReportBreadcrumbData({{QStringLiteral("stage"), QStringLiteral("stop")},
                                                          {QStringLiteral("text"), QStringLiteral("hi")}}),
            (QVariantMap{{QStringLiteral("stage"), QStringLiteral("stop")}}));
        QCOMPARE(
            production.sanitizeSuperProperties({{QStringLiteral("platform"), QStringLiteral("macos")},
                                                {QStringLiteral("when"), QDateTime::currentDateTimeUtc()}}),
            (QVariantMap{{QStringLiteral("platform"), QStringLiteral("macos")}}));
        QCOMPARE(production.sanitizeUserPropertyPayload(
                     {{QStringLiteral("app_variant"), QStringLiteral(" beta ")},
                      {QStringLiteral("platform_user_id"), QStringLiteral("u1")}}),
                 (QVariantMap{{QStringLiteral("app_variant"), QStringLiteral("beta")}}));
        QCOMPARE(
            production.sanitizeCrashReportExtras({{QStringLiteral("word_count"), 12},
                                                  {QStringLiteral("transcript"), QStringLiteral("words")}}),
            (QVariantMap{{QStringLiteral("word_count"), 12}}));
    }

    void policyIsAValue() {
        QVERIFY(production == AnalyticsPrivacyPolicy(AnalyticsPrivacyPolicy::production));
        QVERIFY(!(production == developer));
        const QSet<AnalyticsPrivacyPolicy> both{production, developer, production};
        QCOMPARE(both.size(), 2);
    }
};

ORVO_TEST_MAIN(tst_AnalyticsPrivacyPolicy)
#include "tst_AnalyticsPrivacyPolicy.moc"

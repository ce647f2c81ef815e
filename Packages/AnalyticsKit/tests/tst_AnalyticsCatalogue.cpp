#include <AnalyticsKit/AcquisitionObservation.h>
#include <AnalyticsKit/AnalyticsEvent.h>
#include <AnalyticsKit/AnalyticsPrivacyPolicy.h>
#include <AnalyticsKit/AuthFunnelFailure.h>
#include <AnalyticsKit/OnboardingObservation.h>
#include <CommonSettings/UserDefaults.h>
#include <TestSupport/TestMain.h>

using namespace AnalyticsKit;

Q_DECLARE_METATYPE(AnalyticsKit::AnalyticsEvent)
Q_DECLARE_METATYPE(std::optional<QVariantMap>)

class tst_AnalyticsCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void constructors_data() {
        QTest::addColumn<AnalyticsEvent>("event");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QVariantMap>>("parameters");
        const auto params = [](QVariantMap map) { return std::optional<QVariantMap>(map); };
        const QVariantMap v1{{"schema_version", 1}};

        QTest::newRow("launch without source has no parameters")
            << AnalyticsEvent::appLaunched() << "app_launched" << std::optional<QVariantMap>();
        QTest::newRow("launch with source") << AnalyticsEvent::appLaunched(QStringLiteral("dock"))
                                            << "app_launched" << params({{"source", "dock"}});
        QTest::newRow("became active")
            << AnalyticsEvent::appBecameActive() << "app_became_active" << std::optional<QVariantMap>();
        QTest::newRow("button without screen") << AnalyticsEvent::buttonTapped(QStringLiteral("save"))
                                               << "button_tapped" << params({{"button_name", "save"}});
        QTest::newRow("button with screen")
            << AnalyticsEvent::buttonTapped(QStringLiteral("save"), QStringLiteral("settings"))
            << "button_tapped" << params({{"button_name", "save"}, {"screen", "settings"}});
        QTest::newRow("feature details replace the name")
            << AnalyticsEvent::featureUsed(QStringLiteral("a"),
                                           QVariantMap{{"feature_name", "b"}, {"count", 3}})
            << "feature_used" << params({{"feature_name", "b"}, {"count", 3}});
        QTest::newRow("error details replace built-in keys")
            << AnalyticsEvent::error(QStringLiteral("network"), QStringLiteral("offline"),
                                     QVariantMap{{"error_message", "replaced"}, {"stage", "asr"}})
            << "error_occurred"
            << params({{"error_type", "network"}, {"error_message", "replaced"}, {"stage", "asr"}});
        QTest::newRow("screen with class")
            << AnalyticsEvent::screenView(QStringLiteral("login"), QStringLiteral("LoginView"))
            << "screen_view" << params({{"screen_name", "login"}, {"screen_class", "LoginView"}});
        QTest::newRow("onboarding started")
            << AnalyticsEvent::onboardingStarted() << "onboarding_started" << params(v1);
        QTest::newRow("step viewed")
            << AnalyticsEvent::onboardingStepViewed(2, QStringLiteral("micTest"), OnboardingStepID::micTest)
            << "onboarding_step_viewed"
            << params(
                   {{"step", 2}, {"step_name", "micTest"}, {"step_id", "mic_test"}, {"schema_version", 1}});
        QTest::newRow("step completed without id is unversioned")
            << AnalyticsEvent::onboardingStepCompleted(4, QStringLiteral("shortcuts"), std::nullopt)
            << "onboarding_step_completed" << params({{"step", 4}, {"step_name", "shortcuts"}});
        QTest::newRow("step skipped with id")
            << AnalyticsEvent::onboardingStepSkipped(5, QStringLiteral("middleMouse"),
                                                     OnboardingStepID::middleMouse)
            << "onboarding_step_skipped"
            << params({{"step", 5},
                       {"step_name", "middleMouse"},
                       {"step_id", "middle_mouse"},
                       {"schema_version", 1}});
        QTest::newRow("onboarding skipped") << AnalyticsEvent::onboardingSkipped(3) << "onboarding_skipped"
                                            << params({{"skipped_at_step", 3}});
        QTest::newRow("code failed, rate limited")
            << AnalyticsEvent::authCodeFailed(AuthFunnelFailure::rateLimited) << "auth_code_failed"
            << params({{"reason", "rate_limited"}, {"schema_version", 1}});
        QTest::newRow("login failed, invalid input")
            << AnalyticsEvent::authLoginFailed(AuthFunnelFailure::invalidInput) << "auth_login_failed"
            << params({{"reason", "invalid_input"}, {"schema_version", 1}});
        QTest::newRow("code sent") << AnalyticsEvent::authCodeSent() << "auth_code_sent" << params(v1);
        QTest::newRow("auth completed") << AnalyticsEvent::authCompleted(true) << "auth_completed"
                                        << params({{"is_new_user", true}, {"schema_version", 1}});
    }

    void constructors() {
        QFETCH(AnalyticsEvent, event);
        QFETCH(QString, name);
        QFETCH(std::optional<QVariantMap>, parameters);
        QCOMPARE(event.name, name);
        QCOMPARE(event.parameters.has_value(), parameters.has_value());
        if (parameters)
            QCOMPARE(*event.parameters, *parameters);
        QVERIFY(event.timestamp.isValid());
        // Values keep the catalogue's kinds: ints stay ints, flags stay bools.
        if (parameters) {
            for (auto it = parameters->constBegin(); it != parameters->constEnd(); ++it)
                QCOMPARE(event.parameters->value(it.key()).typeId(), it.value().typeId());
        }
    }

    void rawValuesMatchExactly() {
        QCOMPARE(onboardingStepIDFromRawValue(QStringLiteral("welcome")), OnboardingStepID::welcome);
        QVERIFY(!onboardingStepIDFromRawValue(QStringLiteral("Welcome")));
        QCOMPARE(allOnboardingStepIDs().size(), 24);
        for (OnboardingStepID step : allOnboardingStepIDs())
            QCOMPARE(onboardingStepIDFromRawValue(rawValue(step)), step);
        QCOMPARE(authFunnelFailureFromRawValue(QStringLiteral("unavailable")),
                 AuthFunnelFailure::unavailable);
        QVERIFY(!authFunnelFailureFromRawValue(QStringLiteral("rate_limit")));
    }

    void onboardingObservation() {
        OnboardingObservation observation;
        QList<AnalyticsEvent> events =
            observation.visit(0, QStringLiteral("welcome"), OnboardingStepID::welcome);
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].name, QStringLiteral("onboarding_started"));
        QCOMPARE(events[1].name, QStringLiteral("onboarding_step_viewed"));
        QCOMPARE(events[1].parameters->value("step_id"), QVariant("welcome"));

        // The same identifier again, even at another position, produces nothing.
        QVERIFY(observation.visit(0, QStringLiteral("welcome"), OnboardingStepID::welcome).isEmpty());
        QVERIFY(observation.visit(7, QStringLiteral("welcome"), OnboardingStepID::welcome).isEmpty());

        // Only immediate repeats are suppressed.
        events = observation.visit(1, QStringLiteral("permissions"), OnboardingStepID::permissions);
        QCOMPARE(events.size(), 1);
        events = observation.visit(0, QStringLiteral("welcome"), OnboardingStepID::welcome);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].parameters->value("step"), QVariant(0));
        QCOMPARE(observation.lastStepID, QStringLiteral("welcome"));
    }

    // Every constructor of the catalogue, through the production privacy policy: nothing is dropped, and
    // the parameters the policy checks by kind keep it. The last rows hold what the policy refuses, such
    // as a 64-bit schema version where it wants the integer kind, so the check is seen to bite.
    void everyConstructorPassesTheProductionPolicy_data() {
        QTest::addColumn<AnalyticsEvent>("event");
        QTest::addColumn<bool>("kept");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QTest::newRow("button tapped")
            << AnalyticsEvent::buttonTapped(QStringLiteral("save"), QStringLiteral("home")) << true;
        QTest::newRow("feature used")
            << AnalyticsEvent::featureUsed(QStringLiteral("dictionary_add_term"), QVariantMap{{"count", 2}})
            << true;
        QTest::newRow("error") << AnalyticsEvent::error(QStringLiteral("network"), QStringLiteral("offline"))
                               << true;
        QTest::newRow("app launched") << AnalyticsEvent::appLaunched(QStringLiteral("dock")) << true;
        QTest::newRow("app became active") << AnalyticsEvent::appBecameActive() << true;
        QTest::newRow("app resigned active") << AnalyticsEvent::appResignedActive() << true;
        QTest::newRow("screen view") << AnalyticsEvent::screenView(QStringLiteral("Settings"),
                                                                   QStringLiteral("Page"))
                                     << true;
        QTest::newRow("onboarding started") << AnalyticsEvent::onboardingStarted() << true;
        QTest::newRow("step viewed") << AnalyticsEvent::onboardingStepViewed(1, QStringLiteral("welcome"),
                                                                             OnboardingStepID::welcome)
                                     << true;
        QTest::newRow("step completed") << AnalyticsEvent::onboardingStepCompleted(
                                               2, QStringLiteral("keyboard"), OnboardingStepID::keyboardSetup)
                                        << true;
        QTest::newRow("step completed, unversioned")
            << AnalyticsEvent::onboardingStepCompleted(2, QStringLiteral("keyboard"), std::nullopt) << true;
        QTest::newRow("step skipped") << AnalyticsEvent::onboardingStepSkipped(3, QStringLiteral("access"),
                                                                               OnboardingStepID::fullAccess)
                                      << true;
        QTest::newRow("onboarding completed") << AnalyticsEvent::onboardingCompleted() << true;
        QTest::newRow("onboarding skipped") << AnalyticsEvent::onboardingSkipped(3) << true;
        QTest::newRow("auth screen viewed") << AnalyticsEvent::authScreenViewed() << true;
        QTest::newRow("auth code requested") << AnalyticsEvent::authCodeRequested() << true;
        QTest::newRow("auth code sent") << AnalyticsEvent::authCodeSent() << true;
        for (const AuthFunnelFailure failure :
             {AuthFunnelFailure::invalidInput, AuthFunnelFailure::rateLimited, AuthFunnelFailure::network,
              AuthFunnelFailure::cancelled, AuthFunnelFailure::unavailable}) {
            QTest::addRow("auth code failed, %s", qPrintable(rawValue(failure)))
                << AnalyticsEvent::authCodeFailed(failure) << true;
            QTest::addRow("auth login failed, %s", qPrintable(rawValue(failure)))
                << AnalyticsEvent::authLoginFailed(failure) << true;
        }
        QTest::newRow("auth login requested") << AnalyticsEvent::authLoginRequested() << true;
        QTest::newRow("auth completed, new user") << AnalyticsEvent::authCompleted(true) << true;
        QTest::newRow("auth completed, returning user") << AnalyticsEvent::authCompleted(false) << true;
        CommonSettings::UserDefaults defaults(
            TestSupport::scratchPath(QStringLiteral("catalogue-first-open.conf")));
        QTest::newRow("first open") << *AcquisitionObservation::firstOpen(defaults, true) << true;

        QTest::newRow("refused: 64-bit schema version")
            << AnalyticsEvent(QStringLiteral("auth_completed"),
                              QVariantMap{{"is_new_user", true}, {"schema_version", qint64(1)}}, now)
            << false;
        QTest::newRow("refused: 64-bit failure version")
            << AnalyticsEvent(QStringLiteral("auth_code_failed"),
                              QVariantMap{{"reason", "network"}, {"schema_version", qint64(1)}}, now)
            << false;
    }

    void everyConstructorPassesTheProductionPolicy() {
        QFETCH(AnalyticsEvent, event);
        QFETCH(bool, kept);
        const std::optional<AnalyticsEvent> sent =
            AnalyticsPrivacyPolicy(AnalyticsPrivacyPolicy::production).sanitizeEvent(event);
        QCOMPARE(sent.has_value(), kept);
        if (!sent)
            return;
        QCOMPARE(sent->name, event.name);
        // What the policy checks by kind (versions, steps, reasons, flags) arrives with the same value and
        // kind.
        for (const char* checked :
             {"schema_version", "step", "step_id", "reason", "is_new_user", "observation_basis"}) {
            const QString key = QLatin1String(checked);
            if (!event.parameters || !event.parameters->contains(key))
                continue;
            QVERIFY2(sent->parameters && sent->parameters->contains(key), checked);
            QCOMPARE(sent->parameters->value(key).typeId(), event.parameters->value(key).typeId());
            QCOMPARE(sent->parameters->value(key), event.parameters->value(key));
        }
    }

    void firstOpen_data() {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }

    void firstOpen() {
        QFETCH(bool, enabled);
        // scratchPath() makes a folder: the suite is a file inside it.
        CommonSettings::UserDefaults defaults(TestSupport::scratchPath(QStringLiteral("first-open")) +
                                              QStringLiteral("/%1.conf").arg(enabled));
        const std::optional<AnalyticsEvent> first = AcquisitionObservation::firstOpen(defaults, enabled);
        QCOMPARE(first.has_value(), enabled);
        if (first) {
            QCOMPARE(first->name, QStringLiteral("app_first_open"));
            QCOMPARE(*first->parameters,
                     (QVariantMap{{"schema_version", 1}, {"observation_basis", "first_instrumented_open"}}));
        }
        // The marker is consumed either way, and survives a reopened store.
        CommonSettings::UserDefaults reopened(defaults.filePath());
        QCOMPARE(reopened.object(QLatin1String(AcquisitionObservation::firstObservedOpenKey)),
                 QVariant(true));
        QVERIFY(!AcquisitionObservation::firstOpen(reopened, true));
    }
};

ORVO_TEST_MAIN(tst_AnalyticsCatalogue)
#include "tst_AnalyticsCatalogue.moc"

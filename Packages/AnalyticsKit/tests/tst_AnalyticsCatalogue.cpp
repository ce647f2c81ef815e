#include <AnalyticsKit/AcquisitionObservation.h>
#include <AnalyticsKit/AnalyticsEvent.h>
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

#include "ManualTimers.h"

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>

#include <memory>

using namespace TessimarCore;
using namespace std::chrono_literals;

namespace {

QStringList kinds(const QList<AlertContent>& contents) {
    QStringList names;
    for (const AlertContent& content : contents)
        names << content.type.rawValue();
    return names;
}

QString visible(const AlertManager& manager) {
    return manager.activeAlert() ? manager.activeAlert()->type.rawValue() : QString();
}

} // namespace

class tst_AlertManager : public QObject {
    Q_OBJECT

    std::shared_ptr<CommonSettings::UserDefaults> defaults;
    std::unique_ptr<AlertManager> manager;
    ManualTimers timers;
    int suite = 0;

    const QString dismissTimer = QStringLiteral("alertDismissTimer");

private Q_SLOTS:
    void init() {
        defaults = CommonSettings::UserDefaults::suite(QStringLiteral("alerts-%1").arg(++suite));
        timers = {};
        manager = std::make_unique<AlertManager>(defaults);
        manager->setTimerStarter(timers.starter());
    }

    void alertTypes() {
        QCOMPARE(AlertType::allCases().size(), std::size_t(20));
        QCOMPARE(AlertType::allCases().front(), AlertType(AlertType::transcriptCancelled));
        QCOMPARE(AlertType::allCases().back(), AlertType(AlertType::clickToCopy));
        QCOMPARE(AlertType::fromRawValue(QStringLiteral("transcript_cancelled")),
                 std::optional(AlertType(AlertType::transcriptCancelled)));
        QVERIFY(!AlertType::fromRawValue(QStringLiteral("TRANSCRIPT_CANCELLED")));
        QVERIFY(!AlertType::fromRawValue(QString()));
        QCOMPARE(AlertType(AlertType::noNetwork).titleKey(), QStringLiteral("alert.no_network.title"));
        QCOMPARE(AlertType(AlertType::noNetwork).descriptionKey(),
                 std::optional(QStringLiteral("alert.no_network.description")));
        QCOMPARE(AlertType(AlertType::clickToCopy).descriptionKey(), std::nullopt);
        QCOMPARE(AlertType(AlertType::transcriptCancelled).descriptionKey(), std::nullopt);
        QCOMPARE(AlertType(AlertType::updateRequired).descriptionKey(),
                 std::optional(QStringLiteral("alert.update_required.description")));
        QCOMPARE(AlertType(AlertType::updateRequired).buttons().first().titleKey,
                 QStringLiteral("common.update"));
        for (const auto type :
             {AlertType::lastMinute, AlertType::inputDurationExceeded, AlertType::poorNetwork,
              AlertType::autoLanguageDetection, AlertType::dictionaryAutoAdded, AlertType::selectedText,
              AlertType::microphoneDeviceInfo})
            QVERIFY(AlertType(type).buttons().isEmpty());
        QCOMPARE(AlertType(AlertType::transcriptionError).buttons().size(), 2);
        QCOMPARE(AlertType(AlertType::poorNetwork).duration(), std::optional<std::chrono::milliseconds>(4s));
        QCOMPARE(AlertType(AlertType::noNetwork).duration(), std::nullopt);

        int blocking = 0;
        int oneTime = 0;
        int withBody = 0;
        for (const AlertType type : AlertType::allCases()) {
            blocking += type.isBlocking();
            oneTime += type.isOneTime();
            withBody += type.descriptionKey().has_value();
        }
        QCOMPARE(blocking, 7);
        QCOMPARE(oneTime, 2);
        QCOMPARE(withBody, 11);
        QVERIFY(!AlertType(AlertType::updateAvailable).isBlocking());
        QVERIFY(AlertType(AlertType::noNetwork).isBlocking());

        QCOMPARE(AlertPriority::fromRawValue(0), std::nullopt);
        QCOMPARE(AlertPriority::fromRawValue(6), std::nullopt);
        QCOMPARE(AlertPriority::fromRawValue(1), std::optional(AlertPriority(AlertPriority::critical)));
        QCOMPARE(AlertAction(AlertAction::retry).notificationName(),
                 std::optional(QStringLiteral("OrvoKeyboard.AlertAction.Retry")));
        QCOMPARE(AlertAction(AlertAction::openHistory).notificationName(),
                 std::optional(QStringLiteral("OrvoKeyboard.AlertAction.OpenHistory")));
        QCOMPARE(AlertAction(AlertAction::dismiss).notificationName(), std::nullopt);
        QCOMPARE(AlertAction::fromRawValue(QStringLiteral("openSettings")),
                 std::optional(AlertAction(AlertAction::openSettings)));
    }

    void contentsHaveTheirOwnIdentity() {
        const AlertContent first(AlertType::poorNetwork, QStringLiteral("t"), std::nullopt, {}, {});
        const AlertContent second(AlertType::poorNetwork, QStringLiteral("t"), std::nullopt, {}, {});
        QVERIFY(!(first == second));
        const AlertContent copy = first;
        QCOMPARE(copy, first);
    }

    void showsAndHidesAfterItsTime() {
        QSignalSpy changes(manager.get(), &AlertManager::activeAlertChanged);
        manager->show(AlertType::poorNetwork, {{QStringLiteral("appName"), QStringLiteral("Impostor")}});
        QCOMPARE(visible(*manager), QStringLiteral("poor_network"));
        QCOMPARE(manager->activeAlert()->metadata,
                 (QMap<QString, QString>{{QStringLiteral("appName"), alertAppName()}}));
        QCOMPARE(timers.find(dismissTimer)->interval(), 4000);
        QVERIFY(timers.fire(dismissTimer));
        QVERIFY(!manager->activeAlert());
        QCOMPARE(changes.size(), 2);
    }

    void configuredAppNameReachesNewAlerts() {
        manager->show(AlertType::poorNetwork);
        configureAlertAppName(QStringLiteral("Orvo"));
        manager->show(AlertType::poorNetwork);
        QCOMPARE(manager->activeAlert()->metadata.value(QStringLiteral("appName")),
                 QStringLiteral("OrvoKeyboard"));
        QCOMPARE(manager->queue().first().metadata.value(QStringLiteral("appName")), QStringLiteral("Orvo"));
        configureAlertAppName(QStringLiteral("OrvoKeyboard"));
    }

    void higherPriorityInterrupts() {
        manager->show(AlertType::poorNetwork);
        manager->show(AlertType::accessibilityRequired);
        QCOMPARE(visible(*manager), QStringLiteral("accessibility_required"));
        QCOMPARE(kinds(manager->queue()), QStringList{"poor_network"});
        QVERIFY(!timers.find(dismissTimer)); // accessibility stays; poor network's timer stopped
        manager->dismiss();
        QCOMPARE(visible(*manager), QStringLiteral("poor_network"));
        QCOMPARE(timers.find(dismissTimer)->interval(), 4000);
    }

    void equalPriorityQueues() {
        manager->show(AlertType::transcriptionError);
        for (const auto type : {AlertType::previousPending, AlertType::accessDenied})
            manager->show(type);
        QCOMPARE(visible(*manager), QStringLiteral("transcription_error"));
        manager->clearAll();
        manager->show(AlertType::transcriptCancelled);
        manager->show(AlertType::transcriptCancelled);
        QCOMPARE(manager->queueSize(), 1);
    }

    void queueOrdersByPriority() {
        manager->show(AlertType::transcriptionError);
        manager->show(AlertType::poorNetwork);         // important
        manager->show(AlertType::dictionaryAutoAdded); // feature
        manager->show(AlertType::accessDenied);        // system
        QCOMPARE(kinds(manager->queue()),
                 (QStringList{"access_denied", "poor_network", "dictionary_auto_added"}));

        manager->clearAll();
        manager->show(AlertType::transcriptionError);
        manager->show(AlertType::previousPending); // critical X
        manager->show(AlertType::poorNetwork);     // important Y
        manager->show(AlertType::accessDenied);    // system Z
        QCOMPARE(kinds(manager->queue()), (QStringList{"previous_pending", "access_denied", "poor_network"}));
    }

    void oneTimeAlerts() {
        manager->show(AlertType::autoLanguageDetection);
        QCOMPARE(visible(*manager), QStringLiteral("auto_language_detection"));
        manager->clearAll();
        manager->show(AlertType::autoLanguageDetection);
        QVERIFY(!manager->activeAlert());
        QVERIFY(defaults->boolValue(QStringLiteral("OrvoKeyboard.Alert.AutoLanguageDetectionShown")));

        // A later launch remembers it.
        AlertManager relaunched(defaults);
        relaunched.setTimerStarter(timers.starter());
        relaunched.show(AlertType::autoLanguageDetection);
        QVERIFY(!relaunched.activeAlert());

        manager->resetOneTimeAlerts();
        manager->show(AlertType::autoLanguageDetection);
        QCOMPARE(visible(*manager), QStringLiteral("auto_language_detection"));
    }

    void queuedOneTimeAlertCountsAsShown() {
        manager->show(AlertType::transcriptionError);
        manager->show(AlertType::microphoneDeviceInfo);
        QCOMPARE(manager->queueSize(), 1);
        manager->clearOnRecordingStart();
        manager->show(AlertType::microphoneDeviceInfo);
        QVERIFY(!manager->activeAlert());
    }

    void actionsPostThenDismiss() {
        QStringList posted;
        connect(manager.get(), &AlertManager::actionPosted,
                [&posted](AlertAction action) { posted << *action.notificationName(); });
        manager->show(AlertType::transcriptionError);
        QVERIFY(manager->handleAction(AlertAction::retry));
        QCOMPARE(posted, QStringList{"OrvoKeyboard.AlertAction.Retry"});
        QVERIFY(manager->activeAlert()); // the dismissal comes on a later turn
        ManualTimers::settle();
        QVERIFY(!manager->activeAlert());

        manager->show(AlertType::transcriptionError);
        QVERIFY(manager->handleAction(AlertAction::cancel));
        QCOMPARE(posted.size(), 1);
        ManualTimers::settle();
        QVERIFY(!manager->activeAlert());

        QVERIFY(manager->handleAction(AlertAction::openSettings));
        QCOMPARE(posted.size(), 2);
        ManualTimers::settle();
    }

    void alertThatReplacedTheActedOnOneStays() {
        manager->show(AlertType::poorNetwork);
        manager->handleAction(AlertAction::dismiss);
        manager->show(AlertType::transcriptionError);
        ManualTimers::settle();
        QCOMPARE(visible(*manager), QStringLiteral("transcription_error"));
    }

    void recordingStartKeepsBlockingAlerts() {
        manager->show(AlertType::noNetwork);
        manager->show(AlertType::poorNetwork);
        manager->clearOnRecordingStart();
        QCOMPARE(visible(*manager), QStringLiteral("no_network"));
        QCOMPARE(manager->queueSize(), 1);

        manager->clearAll();
        manager->show(AlertType::transcriptionError);
        manager->show(AlertType::updateRequired);
        manager->show(AlertType::clickToCopy);
        QCOMPARE(kinds(manager->queue()), (QStringList{"update_required", "click_to_copy"}));
        manager->clearOnRecordingStart();
        QVERIFY(!manager->activeAlert());
        QCOMPARE(kinds(manager->queue()), QStringList{"update_required"});
        manager->dismiss(); // nothing visible: the kept entry waits
        QVERIFY(!manager->activeAlert());
        manager->show(AlertType::poorNetwork);
        QCOMPARE(visible(*manager), QStringLiteral("poor_network"));
        manager->dismiss();
        QCOMPARE(visible(*manager), QStringLiteral("update_required"));
    }

    void nothingVisible() {
        QSignalSpy changes(manager.get(), &AlertManager::activeAlertChanged);
        manager->dismiss();
        manager->clearOnRecordingStart();
        QCOMPARE(changes.size(), 0);
    }

    void timerOfAnInterruptedAlertCannotHideTheNextOne() {
        manager->show(AlertType::poorNetwork);
        QPointer<QTimer> first = timers.find(dismissTimer);
        manager->show(AlertType::transcriptionError);
        QVERIFY(!first); // stopped and gone with its alert
    }
};

ORVO_TEST_MAIN(tst_AlertManager)
#include "tst_AlertManager.moc"

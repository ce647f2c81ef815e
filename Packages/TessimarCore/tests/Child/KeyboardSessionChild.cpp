// The second process of the keyboard session tests: it shares a group's suite, lock files, level channel
// and outcome file with the test, or shows how the store's set-up ends.
//
//   KeyboardSessionChild store <group>   prints "ready", then answers one line per command on standard input:
//       hold capture | hold echo         takes that lock, prints "held", keeps it until the line "release",
//                                        then prints "released"
//       write-level <float>              writes the level channel; "ok"
//       read-level                       the level, or "none"
//       save-start                       saves a start signal of a new session; "true" or "false"
//       hold telemetry                   takes the telemetry queue's file lock, as "hold capture" does
//       telemetry-append <count>         resolves the telemetry queue's ready epoch in this process and
//                                        appends that many entry records; the epoch (or "none") once stored
//   KeyboardSessionChild shared [<group>]  configures the group (when given) and opens the shared store
//   KeyboardSessionChild probe <group>   prints each locked operation's result as "name=value", and
//                                        whether the unlocked recording state still works

#include <CommonKit/UuidText.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeStore.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TessimarCore/Services/KeyboardSession/CaptureTerminalMailbox.h>
#include <TessimarCore/Services/KeyboardSession/ContinuousDictationStore.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardRecordingSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoTelemetryStore.h>
#include <TessimarCore/Services/KeyboardSession/StartupCancellationFence.h>
#include <TessimarCore/TessimarCoreConfig.h>

#include <QCoreApplication>

#include <cstdio>
#include <future>
#include <iostream>
#include <string>

using namespace TessimarCore;

namespace {

void reply(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString text(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void waitForRelease() {
    std::string line;
    while (std::getline(std::cin, line) && line != "release") {
    }
}

void holdUntilReleased(KeyboardSessionLock& lock) {
    lock.run(CaptureControlLockAcquisition::blocking, [] {
        reply(QStringLiteral("held"));
        waitForRelease();
        return true;
    });
    reply(QStringLiteral("released"));
}

// Appends `count` records to the telemetry queue of `container` once its ready epoch is known here.
QString appendTelemetry(std::shared_ptr<OrvoEchoTelemetryStore>& telemetry, const QString& container,
                        int count) {
    if (!telemetry)
        telemetry = OrvoEchoTelemetryStore::create(container);
    std::promise<std::optional<QUuid>> resolved;
    telemetry->resolveReadyIdentityEpoch(1, std::chrono::milliseconds(0),
                                         [&](std::optional<QUuid> epoch) { resolved.set_value(epoch); });
    const std::optional<QUuid> epoch = resolved.get_future().get();
    for (int index = 0; index < count; ++index)
        telemetry->append(OrvoEchoTelemetryRecord::entryResolved(
            OrvoEchoTelemetryEntrySurface::voice, OrvoEchoTelemetryEntryReason::captureRequested,
            QDateTime::currentDateTimeUtc()));
    telemetry->waitForQueuedWork();
    return epoch ? CommonKit::uuidText(*epoch) : QStringLiteral("none");
}

int serve(const QString& groupId) {
    ContinuousDictationStore store(ContinuousDictationStore::Configuration{groupId});
    std::shared_ptr<OrvoEchoTelemetryStore> telemetry;
    reply(QStringLiteral("ready"));
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        const QString& command = words.first();
        if (command == QLatin1String("hold") && words.value(1) == QLatin1String("capture")) {
            holdUntilReleased(store.captureControlLock());
        } else if (command == QLatin1String("hold") && words.value(1) == QLatin1String("echo")) {
            holdUntilReleased(store.orvoEchoStateLock());
        } else if (command == QLatin1String("hold") && words.value(1) == QLatin1String("telemetry")) {
            const auto lock =
                CommonKit::FileLock::acquire(*store.container() + QLatin1Char('/') +
                                             QLatin1String(OrvoEchoTelemetryQueueFile::lockFileName));
            reply(QStringLiteral("held"));
            waitForRelease();
            reply(QStringLiteral("released"));
        } else if (command == QLatin1String("telemetry-append")) {
            reply(appendTelemetry(telemetry, *store.container(), words.value(1).toInt()));
        } else if (command == QLatin1String("write-level")) {
            store.writeAudioLevelFast(words.value(1).toFloat());
            reply(QStringLiteral("ok"));
        } else if (command == QLatin1String("read-level")) {
            const std::optional<float> level = store.readAudioLevelFast();
            reply(level ? QString::number(*level) : QStringLiteral("none"));
        } else if (command == QLatin1String("save-start")) {
            CaptureStartSignal start;
            start.sessionId = QUuid::createUuid();
            start.timestamp = QDateTime::currentDateTimeUtc();
            reply(text(store.captureSignals().saveCaptureStartSignal(start)));
        } else {
            reply(QStringLiteral("unknown command"));
        }
    }
    return 0;
}

// Every capture-control and assistant-lock operation's result, for a store whose locks cannot be used.
int probe(const QString& groupId) {
    ContinuousDictationStore store(ContinuousDictationStore::Configuration{groupId});
    const QUuid session = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CaptureStartSignal start;
    start.sessionId = session;
    start.timestamp = now;
    CaptureSessionState finished;
    finished.sessionId = session;
    finished.status = CaptureSessionState::Status::completed;

    reply(QStringLiteral("saveStart=") + text(store.captureSignals().saveCaptureStartSignal(start)));
    reply(QStringLiteral("loadStart=") + text(store.captureSignals().loadCaptureStartSignal().has_value()));
    reply(QStringLiteral("arm=%1").arg(int(store.startupFence().armStartupCancellation(session, {}, now))));
    reply(QStringLiteral("commit=%1").arg(int(store.terminalMailbox().commitCaptureTerminal(finished, now))));
    reply(QStringLiteral("recovery=%1")
              .arg(int(store.outcome().recoverCaptureControlAfterContainingAppColdLaunch(false))));
    reply(QStringLiteral("echoLock=") +
          text(store.orvoEchoStateLock()
                   .run(CaptureControlLockAcquisition::blocking, [] { return true; })
                   .has_value()));
    reply(QStringLiteral("level=") + text(store.readAudioLevelFast().has_value()));
    store.recording().startRecording(false, false);
    reply(QStringLiteral("recording=") + text(store.recording().isRecordingActive(5)));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString mode = arguments.value(0);
    if (mode == QLatin1String("store") && arguments.size() == 2)
        return serve(arguments[1]);
    if (mode == QLatin1String("probe") && arguments.size() == 2)
        return probe(arguments[1]);
    if (mode == QLatin1String("shared")) {
        if (arguments.size() == 2)
            TessimarCoreConfig::configure(arguments[1]);
        ContinuousDictationStore::shared();
        reply(QStringLiteral("opened"));
        return 0;
    }
    std::fputs("usage: KeyboardSessionChild store|probe|shared ...\n", stderr);
    return 2;
}

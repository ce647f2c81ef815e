#include "OutputSessionUnderTest.h"

#include "SessionFixture.h"

#include <CommonKit/BundleInfo.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <Services/RecordingOutputMuteController.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::InterProcessChannel;

namespace OutputTesting {

void useIdentityOfItsOwn(const QString& name) {
    CommonKit::BundleInfo::setMain(
        {QStringLiteral("org.orvokeyboard.tests.%1%2").arg(name).arg(QCoreApplication::applicationPid()),
         QStringLiteral("1.0.0"),
         QStringLiteral("1"),
         {}});
}

QString stubMainAppLaunchesFile() {
    return QDir::temp().filePath(QStringLiteral("stub-main-app.launched"));
}

int stubMainAppLaunches() {
    QFile file(stubMainAppLaunchesFile());
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
}

QDBusConnection privateConnection(const QString& name) {
    static int connections = 0;
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name + QString::number(++connections));
}

RecordingAudio::Operation operation(const QUuid& id, Dictation* dictation, quint64 preparationGeneration) {
    RecordingAudio::Operation made;
    made.id = id;
    made.input.operationID = id;
    made.input.deviceUID = QStringLiteral("mic-") + id.toString(QUuid::WithoutBraces);
    made.dictation = dictation;
    made.preparationGeneration = preparationGeneration;
    return made;
}

SessionUnderTest::SessionUnderTest(std::shared_ptr<TessimarCore::LLMTranscriptionService> service) {
    MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
    collaborators.recordingOutputController = std::make_shared<RecordingOutputMuteController>(worker);
    collaborators.channel = std::make_shared<InterProcessChannel>(
        InterProcessChannel::Role::helperApplication, privateConnection(QStringLiteral("helper")));
    collaborators.quitHelper = [quits = quits] { ++*quits; };
    collaborators.transcriptionService = std::move(service);
    session = Testing::makeSession(std::move(collaborators));
    session->recordingAudio().setCaptureStopClock(clock);
}

void SessionUnderTest::begin(const RecordingAudio::Operation& current) {
    session->recordingAudio().setOperation(current);
    session->transcriptionService().setPreparedInput(current.input);
}

bool SessionUnderTest::hasHandle(const QUuid& id) const {
    return session->recordingAudio().finishHandles().contains(id);
}

} // namespace OutputTesting

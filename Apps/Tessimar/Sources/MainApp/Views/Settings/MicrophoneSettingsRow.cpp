#include <CommonKit/Sleep.h>
#include <Shared/Config/AppRuntime.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>

#include <QCoroFuture>
#include <QGuiApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <MainApp/Views/Settings/MicrophoneSettingsRow.h>

namespace OrvoKeyboard {

using TessimarCore::AudioDeviceManager;
using TessimarCore::AudioInputLidState;

namespace {

// The lid is read from the kernel's files, which can block; never on the main thread.
QCoro::Task<AudioInputLidState> readLidStateOnThreadPool() {
    co_return co_await QtConcurrent::run([] { return TessimarCore::currentAudioInputLidState(); });
}

} // namespace

MicrophoneSettingsRow::MicrophoneSettingsRow(Bindings bindings, Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_bindings(std::move(bindings))
    , m_devices(collaborators.devices ? collaborators.devices : &AudioDeviceManager::shared())
    , m_readLidState(collaborators.readLidState ? std::move(collaborators.readLidState)
                                                : ReadLidState(readLidStateOnThreadPool))
    , m_sleep(collaborators.sleep ? std::move(collaborators.sleep) : Sleep(CommonKit::sleepFor)) {
    connect(m_devices, &AudioDeviceManager::availableDevicesChanged, this, &MicrophoneSettingsRow::changed);
    connect(m_devices, &AudioDeviceManager::systemDefaultDeviceChanged, this,
            &MicrophoneSettingsRow::changed);
    if (qGuiApp) {
        m_isApplicationActive = qGuiApp->applicationState() == Qt::ApplicationActive;
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { setApplicationActive(state == Qt::ApplicationActive); });
    }
    restartLidMonitoring();
}

MicrophoneSettingsRow::~MicrophoneSettingsRow() {
    if (m_lidTask)
        m_lidTask->cancel();
}

void MicrophoneSettingsRow::setActive(bool active) {
    if (m_isActive == active)
        return;
    const bool wasMonitoring = isMonitoring();
    m_isActive = active;
    monitoringMayHaveChanged(wasMonitoring);
    Q_EMIT changed();
}

void MicrophoneSettingsRow::setApplicationActive(bool active) {
    if (m_isApplicationActive == active)
        return;
    const bool wasMonitoring = isMonitoring();
    m_isApplicationActive = active;
    monitoringMayHaveChanged(wasMonitoring);
    Q_EMIT changed();
}

void MicrophoneSettingsRow::monitoringMayHaveChanged(bool wasMonitoring) {
    if (isMonitoring() == wasMonitoring)
        return;
    m_lidState.reset();
    restartLidMonitoring();
}

void MicrophoneSettingsRow::restartLidMonitoring() {
    if (m_lidTask)
        m_lidTask->cancel();
    m_lidTask.reset();
    if (!isMonitoring() || AppRuntime::isPreview())
        return;
    QPointer<MicrophoneSettingsRow> self(this);
    const PublishLidState publish = [self](std::optional<AudioInputLidState> state) {
        if (!self || self->m_lidState == state)
            return;
        self->m_lidState = state;
        Q_EMIT self->changed();
    };
    m_lidTask = CommonKit::launch(this,
                                  [read = m_readLidState, publish,
                                   sleep = m_sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
                                      try {
                                          co_await refreshLidState(read, publish, sleep, token);
                                      } catch (const CommonKit::CancelledError&) {
                                      }
                                  });
}

QCoro::Task<> MicrophoneSettingsRow::refreshLidState(ReadLidState read, PublishLidState publish, Sleep sleep,
                                                     CommonKit::CancellationToken token) {
    publish(std::nullopt);
    while (!token.isCancelled()) {
        const AudioInputLidState state = co_await read();
        if (token.isCancelled())
            co_return;
        publish(state);
        co_await sleep(lidPollInterval, token);
    }
}

MicrophoneSettingsPresentation MicrophoneSettingsRow::presentation() const {
    return MicrophoneSettingsPresentation::make(
        m_bindings.selectedUID.wrappedValue(), m_bindings.selectedName.wrappedValue(),
        m_devices->availableDevices(), m_devices->systemDefaultDevice(),
        isMonitoring() ? m_lidState : std::nullopt);
}

QString MicrophoneSettingsRow::title() const {
    return TessimarCore::LocalizedStrings::localized(QStringLiteral("settings.inputDevice.title"));
}

void MicrophoneSettingsRow::choose(const QString& uid) {
    m_bindings.selectedUID.setWrappedValue(uid);
    m_bindings.selectedName.setWrappedValue(
        MicrophoneSettingsPresentation::nameOfChoice(uid, m_devices->availableDevices()));
    Q_EMIT changed();
}

} // namespace OrvoKeyboard

#include "OnboardingPages.h"

#include <CommonUI/CommonUI.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TestSupport/QuickItems.h>

#include <QQuickItem>

#include <MainApp/Views/MainAppViews.h>

namespace {

QCoro::Task<> sleepOn(std::shared_ptr<VirtualClock> clock, std::chrono::milliseconds duration,
                      CommonKit::CancellationToken token) {
    co_await clock->sleep(duration, token);
}

} // namespace

OnboardingPages::OnboardingPages(const QString& pulseServer, OrvoKeyboard::InterProcessChannel* channel) {
    CommonUI::registerQmlModule();
    OrvoKeyboard::OnboardingViewModel::Collaborators collaborators;
    collaborators.analytics = &analytics;
    collaborators.setPracticePresented = [](bool) {};
    collaborators.permissions.helperRuns = [] { return true; };
    collaborators.permissions.microphoneAvailable = []() -> QCoro::Task<bool> { co_return true; };
    collaborators.permissions.openSettings = [](OrvoKeyboard::SettingsPane) { return true; };
    const auto sleep = [clock = clock](std::chrono::milliseconds duration,
                                       CommonKit::CancellationToken token) {
        return sleepOn(clock, duration, token);
    };
    collaborators.sleep = sleep;
    collaborators.steps.mode = OrvoKeyboard::AppRuntime::Mode::unitTest;
    collaborators.steps.suiteName = suiteName;
    collaborators.steps.channel = channel;
    collaborators.steps.keyDetection.transport = helper;
    collaborators.steps.keyDetection.now = [clock = clock] { return clock->seconds(); };
    collaborators.steps.keyDetection.sleep = sleep;
    collaborators.steps.recorderSleep = sleep;
    if (!pulseServer.isEmpty()) {
        auto connection = std::make_shared<TessimarCore::PulseAudioConnection>(pulseServer);
        devices = std::make_unique<TessimarCore::AudioDeviceManager>(connection);
        collaborators.steps.monitor.recorder.connection = std::move(connection);
        collaborators.steps.microphoneRow.devices = devices.get();
    }
    // Time stands still unless a test moves it: the poll and the key-detection upkeep wait.
    clock->holdAt(std::chrono::milliseconds(0));
    router = std::make_unique<OrvoKeyboard::OnboardingViewModel>(
        state, [] {}, std::move(collaborators));
}

OnboardingPages::~OnboardingPages() {
    page.reset();
    TessimarCore::ShortcutConfiguration::removeSaved(suiteName);
}

bool OnboardingPages::show(int index, QSize size) {
    page = std::make_unique<TestSupport::PageHarness>(
        OrvoKeyboard::MainAppViews::page(QStringLiteral("Onboarding/OnboardingView.qml")),
        QVariantMap{{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(router.get())}}, size);
    if (!page->show())
        return false;
    state.setCurrentStep(index);
    return true;
}

QQuickItem* OnboardingPages::find(const QString& name) const {
    return page ? TestSupport::findItem(page->root(), name) : nullptr;
}

#pragma once

#include "ScriptedKeyDetectionHelper.h"
#include "VirtualClock.h"

#include <AnalyticsKit/Analytics.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TestSupport/PageHarness.h>

#include <QSize>
#include <QString>
#include <QUuid>

#include <MainApp/Views/Onboarding/OnboardingState.h>
#include <MainApp/Views/Onboarding/OnboardingViewModel.h>
#include <memory>

// The onboarding view under the page harness over a run of its own: a scripted helper for key detection,
// a shortcut configuration in a suite of its own, the microphone's capture and device list on
// `pulseServer` (the harness's server when empty, whose devices come and go as other test programs run),
// and the practice screens listening on `channel` (none: they hear nothing).
struct OnboardingPages {
    explicit OnboardingPages(const QString& pulseServer = {},
                             OrvoKeyboard::InterProcessChannel* channel = nullptr);
    ~OnboardingPages();

    // Shared with every wait on it, which may end a turn after the pages have gone.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<ScriptedKeyDetectionHelper> helper = std::make_shared<ScriptedKeyDetectionHelper>(*clock);
    AnalyticsKit::Analytics analytics;
    // The device list on `pulseServer`, when one is given.
    std::unique_ptr<TessimarCore::AudioDeviceManager> devices;
    QString suiteName = QStringLiteral("onboarding-pages-") + QUuid::createUuid().toString(QUuid::Id128);
    OrvoKeyboard::OnboardingState state;
    std::unique_ptr<OrvoKeyboard::OnboardingViewModel> router;
    std::unique_ptr<TestSupport::PageHarness> page;

    // Shows the onboarding at `index`; false when it did not load.
    bool show(int index, QSize size = QSize(1080, 640));
    // The shown step's model as `T`.
    template <typename T>
    T* stepModel() const {
        return qobject_cast<T*>(router->stepModel());
    }
    // The item named `name` in the visual tree of the page.
    QQuickItem* find(const QString& name) const;
};

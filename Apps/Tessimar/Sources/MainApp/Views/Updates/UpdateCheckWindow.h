#pragma once

#include <QPointer>

#include <MainApp/Services/Updates/UpdaterDelegate.h>
#include <MainApp/Views/Updates/UpdateCheckViewModel.h>
#include <memory>

class QQuickView;

namespace OrvoKeyboard {

// The small window of a user's update check, made at the first check in the middle of the screen's free
// area and shown in front at each one.
// Main thread only.
class UpdateCheckWindow : public UpdateUserDriver {
public:
    UpdateCheckWindow();
    ~UpdateCheckWindow() override;

    void showUserInitiatedUpdateCheck() override;
    void showUpdateFound(const QString& displayVersion) override;
    void showUpdateNotFound() override;
    void showUpdaterError(const UpdateCheckError& error) override;
    void showUpdatesFromPackageManager() override;

    UpdateCheckViewModel& viewModel() { return m_viewModel; }
    // Nothing before the first check.
    QQuickView* window() const { return m_window.get(); }

private:
    void present();

    UpdateCheckViewModel m_viewModel;
    std::unique_ptr<QQuickView> m_window;
};

} // namespace OrvoKeyboard

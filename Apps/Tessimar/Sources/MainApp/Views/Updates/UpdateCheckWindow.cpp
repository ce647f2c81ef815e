#include <CommonKit/LogKit.h>
#include <Shared/Views/WindowPlacement.h>

#include <QQmlError>
#include <QQuickView>

#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Updates/UpdateCheckWindow.h>

namespace OrvoKeyboard {

UpdateCheckWindow::UpdateCheckWindow() {
    QObject::connect(&m_viewModel, &UpdateCheckViewModel::closeRequested, &m_viewModel, [this] {
        if (m_window)
            m_window->hide();
    });
}

UpdateCheckWindow::~UpdateCheckWindow() = default;

void UpdateCheckWindow::present() {
    if (!m_window) {
        m_window = std::make_unique<QQuickView>();
        m_window->setTitle(m_viewModel.title());
        m_window->setResizeMode(QQuickView::SizeViewToRootObject);
        m_window->setInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&m_viewModel)}});
        m_window->setSource(MainAppViews::page(QStringLiteral("Updates/UpdateCheckView.qml")));
        for (const QQmlError& error : m_window->errors())
            CommonKit::logError(error.toString(), CommonKit::LogCategory(QStringLiteral("Updater")));
        WindowPlacement::centreInFreeArea(*m_window, m_window->size());
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void UpdateCheckWindow::showUserInitiatedUpdateCheck() {
    m_viewModel.showChecking();
    present();
}

void UpdateCheckWindow::showUpdateFound(const QString& displayVersion) {
    m_viewModel.showAvailable(displayVersion);
    present();
}

void UpdateCheckWindow::showUpdateNotFound() {
    m_viewModel.showUpToDate();
    present();
}

void UpdateCheckWindow::showUpdaterError(const UpdateCheckError& error) {
    m_viewModel.showFailed(error.errorDescription());
    present();
}

void UpdateCheckWindow::showUpdatesFromPackageManager() {
    m_viewModel.showPackageManager();
    present();
}

} // namespace OrvoKeyboard

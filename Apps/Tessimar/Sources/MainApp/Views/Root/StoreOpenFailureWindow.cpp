#include <CommonKit/LogKit.h>
#include <CommonUI/CommonUI.h>
#include <Shared/Views/WindowPlacement.h>

#include <QGuiApplication>
#include <QQmlError>
#include <QQuickView>

#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Root/StoreOpenFailureWindow.h>

namespace OrvoKeyboard {

StoreOpenFailureWindow::StoreOpenFailureWindow(QString folder, StoreFolderProbe::Cause cause)
    : m_viewModel(std::move(folder), cause) {
    connect(&m_viewModel, &StoreOpenFailureViewModel::quitRequested, this, &StoreOpenFailureWindow::end);
}

StoreOpenFailureWindow::~StoreOpenFailureWindow() = default;

bool StoreOpenFailureWindow::canBeSeen() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void StoreOpenFailureWindow::show() {
    if (!m_window) {
        CommonUI::registerQmlModule();
        m_window = std::make_unique<QQuickView>();
        m_window->setObjectName(QStringLiteral("storeOpenFailureWindow"));
        m_window->setFlag(Qt::Dialog);
        m_window->setTitle(m_viewModel.title());
        m_window->setResizeMode(QQuickView::SizeViewToRootObject);
        m_window->setInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&m_viewModel)}});
        m_window->setSource(MainAppViews::page(QStringLiteral("Root/StoreOpenFailureView.qml")));
        for (const QQmlError& error : m_window->errors())
            CommonKit::logError(error.toString(), CommonKit::LogCategory(QStringLiteral("MainApp")));
        // The close button hides the window; the program has nothing else to show.
        connect(m_window.get(), &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                end();
        });
        WindowPlacement::centreInFreeArea(*m_window, m_window->size());
    }
    // Also again, at another start of the program, over a window the user minimised or covered.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void StoreOpenFailureWindow::end() {
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT ended();
}

} // namespace OrvoKeyboard

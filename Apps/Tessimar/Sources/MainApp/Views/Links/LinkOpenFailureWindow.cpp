#include <CommonKit/LogKit.h>
#include <CommonUI/CommonUI.h>

#include <QQmlError>
#include <QQuickView>

#include <MainApp/Views/Links/LinkOpenFailureWindow.h>
#include <MainApp/Views/MainAppViews.h>

namespace OrvoKeyboard {

LinkOpenFailureWindow::LinkOpenFailureWindow() {
    QObject::connect(&m_viewModel, &LinkOpenFailureViewModel::closeRequested, &m_viewModel, [this] {
        if (m_window)
            m_window->hide();
    });
}

LinkOpenFailureWindow::~LinkOpenFailureWindow() = default;

void LinkOpenFailureWindow::present(const QUrl& url, QWindow* origin) {
    m_viewModel.show(url);
    if (!m_window) {
        CommonUI::registerQmlModule();
        m_window = std::make_unique<QQuickView>();
        m_window->setObjectName(QStringLiteral("linkOpenFailureWindow"));
        m_window->setFlag(Qt::Dialog);
        m_window->setResizeMode(QQuickView::SizeViewToRootObject);
        m_window->setInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&m_viewModel)}});
        m_window->setSource(MainAppViews::page(QStringLiteral("Links/LinkOpenFailureView.qml")));
        for (const QQmlError& error : m_window->errors())
            CommonKit::logError(error.toString(), CommonKit::LogCategory(QStringLiteral("Links")));
    }
    m_window->setTitle(m_viewModel.title());
    // A window that went meanwhile, or hides, is no parent to show above.
    m_window->setTransientParent(origin && origin != m_window.get() && origin->isVisible() ? origin
                                                                                           : nullptr);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

} // namespace OrvoKeyboard

#pragma once

#include <QPointer>
#include <QUrl>

#include <MainApp/Views/Links/LinkOpenFailureViewModel.h>
#include <memory>

class QQuickView;
class QWindow;

namespace OrvoKeyboard {

// The small window of the message that a link could not be opened, made at the first such link and
// shown again, in front, for each: above the window the link was pressed in while that window shows (a
// message of its own, so it stays when that window closes, as the update check's does after its download
// link). Close and Escape hide it. Main thread; needs a QGuiApplication.
class LinkOpenFailureWindow {
public:
    LinkOpenFailureWindow();
    ~LinkOpenFailureWindow();

    // Shows the message for `url`; `origin` is the window the link was pressed in, or none.
    void present(const QUrl& url, QWindow* origin);

    LinkOpenFailureViewModel& viewModel() { return m_viewModel; }
    // Nothing before the first message.
    QQuickView* window() const { return m_window.get(); }

private:
    LinkOpenFailureViewModel m_viewModel;
    std::unique_ptr<QQuickView> m_window;
};

} // namespace OrvoKeyboard

#pragma once

#include <QObject>

#include <MainApp/Views/Root/StoreOpenFailureViewModel.h>
#include <memory>

class QQuickView;

namespace OrvoKeyboard {

// The small window of the message that the store could not be opened, in the middle of the screen's
// free area: the program shows it instead of its main window and ends once the user is done with it
// (Quit, Escape or the window's close button). Main thread; needs a QGuiApplication.
class StoreOpenFailureWindow : public QObject {
    Q_OBJECT

public:
    StoreOpenFailureWindow(QString folder, StoreFolderProbe::Cause cause);
    ~StoreOpenFailureWindow() override;

    // False on a platform that shows no window to anyone ("offscreen", "minimal"): the program then ends
    // at once.
    static bool canBeSeen();

    // Shows the window, or brings it forward again.
    void show();

Q_SIGNALS:
    // Once, when the user quit or closed the window.
    void ended();

private:
    void end();

    StoreOpenFailureViewModel m_viewModel;
    std::unique_ptr<QQuickView> m_window;
    bool m_ended = false;
};

} // namespace OrvoKeyboard

#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QQuickView;

namespace OrvoKeyboardHelper {

// The question before the helper quits both programs: a small frameless window in the design system's
// colours on top of the others, titled with the product's name for the window manager, drawing the
// question whole with its explanation and the buttons "Cancel" (the default, which Return and Escape
// answer too) and "Quit". Main thread; needs a QGuiApplication.
class QuitConfirmationWindow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT)
    Q_PROPERTY(QString quitTitle READ quitTitle CONSTANT)

public:
    explicit QuitConfirmationWindow(QObject* parent = nullptr);
    ~QuitConfirmationWindow() override;

    // Shows the question and waits in an event loop of its own for the answer: true to quit. Closing the
    // window answers no.
    bool ask();
    // The window while it asks; nothing before and after.
    QQuickView* window() const { return m_window.get(); }

    QString title() const;
    QString message() const;
    QString cancelTitle() const;
    QString quitTitle() const;

    // The view's buttons and keys.
    Q_INVOKABLE void answer(bool quit);

Q_SIGNALS:
    // The question is on screen.
    void asked();
    void answered();

private:
    std::unique_ptr<QQuickView> m_window;
    std::optional<bool> m_answer;
};

} // namespace OrvoKeyboardHelper

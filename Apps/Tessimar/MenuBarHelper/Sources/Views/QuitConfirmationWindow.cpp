#include <CommonKit/LogKit.h>
#include <CommonUI/CommonUI.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Views/WindowPlacement.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QEvent>
#include <QEventLoop>
#include <QQmlContext>
#include <QQuickView>

#include <Views/QuitConfirmationWindow.h>

// Q_INIT_RESOURCE declares a function and cannot stand inside a namespace.
static bool initialiseQuitConfirmationResources() {
    Q_INIT_RESOURCE(RecordingOverlayViews);
    return true;
}

namespace OrvoKeyboardHelper {

namespace {

using TessimarCore::LocalizedStrings;

// Answers no when the window manager closes the window.
class QuitConfirmationCloseFilter : public QObject {
public:
    explicit QuitConfirmationCloseFilter(QuitConfirmationWindow& question)
        : QObject(&question)
        , m_question(question) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close)
            m_question.answer(false);
        return QObject::eventFilter(watched, event);
    }

private:
    QuitConfirmationWindow& m_question;
};

} // namespace

QuitConfirmationWindow::QuitConfirmationWindow(QObject* parent)
    : QObject(parent) {}

QuitConfirmationWindow::~QuitConfirmationWindow() = default;

QString QuitConfirmationWindow::title() const {
    return LocalizedStrings::localized(QStringLiteral("popover.quit.alert.title"));
}

QString QuitConfirmationWindow::message() const {
    return LocalizedStrings::localized(QStringLiteral("popover.quit.alert.message"));
}

QString QuitConfirmationWindow::cancelTitle() const {
    return LocalizedStrings::localized(QStringLiteral("common.cancel"));
}

QString QuitConfirmationWindow::quitTitle() const {
    return LocalizedStrings::localized(QStringLiteral("common.quit"));
}

void QuitConfirmationWindow::answer(bool quit) {
    if (m_answer)
        return;
    m_answer = quit;
    Q_EMIT answered();
}

bool QuitConfirmationWindow::ask() {
    [[maybe_unused]] static const bool resources = initialiseQuitConfirmationResources();
    CommonUI::registerQmlModule();
    m_answer.reset();
    m_window = std::make_unique<QQuickView>();
    // Without the window manager's frame, which cut the product's name in the title of a box this narrow.
    m_window->setFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_window->setModality(Qt::ApplicationModal);
    m_window->setTitle(OrvoKeyboard::AppConfig::productName());
    m_window->setResizeMode(QQuickView::SizeViewToRootObject);
    m_window->rootContext()->setContextProperty(QStringLiteral("question"), this);
    m_window->setSource(QUrl(QStringLiteral("qrc:/OrvoKeyboardHelper/QuitConfirmationView.qml")));
    for (const QQmlError& error : m_window->errors())
        CommonKit::LogKit::shared().error(error.toString(),
                                          CommonKit::LogCategory(QStringLiteral("MenuBarHelper")));
    if (!m_window->rootObject()) {
        m_window.reset();
        return false;
    }
    m_window->installEventFilter(new QuitConfirmationCloseFilter(*this));
    OrvoKeyboard::WindowPlacement::centreInFreeArea(*m_window, m_window->initialSize());
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    Q_EMIT asked();
    if (!m_answer) {
        QEventLoop loop;
        connect(this, &QuitConfirmationWindow::answered, &loop, &QEventLoop::quit);
        loop.exec();
    }
    m_window.reset();
    return m_answer.value_or(false);
}

} // namespace OrvoKeyboardHelper

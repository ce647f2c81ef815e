#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <MainApp/Platform/DesktopLinkLauncher.h>
#include <MainApp/Views/Links/LinkOpenFailureWindow.h>
#include <MainApp/Views/Links/LinkOpener.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory linkOpenerLog{QStringLiteral("Links")};

// Takes the launcher by value: the coroutine never reads a caller's copy that went meanwhile.
QCoro::Task<bool> launchThrough(QPointer<DesktopLinkLauncher> launcher, QUrl url) {
    if (!launcher)
        co_return false;
    co_return co_await launcher->open(std::move(url));
}

} // namespace

LinkOpener& LinkOpener::shared() {
    // Its message window goes while the application object still stands.
    static LinkOpener* const opener = [] {
        auto* made = new LinkOpener();
        qAddPostRoutine([] { delete opener; });
        return made;
    }();
    return *opener;
}

LinkOpener::LinkOpener(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_launch(std::move(collaborators.launch))
    , m_showFailure(std::move(collaborators.showFailure)) {
    if (!m_launch) {
        auto* launcher = new DesktopLinkLauncher(DesktopLinkLauncher::defaultProgram,
                                                 DesktopLinkLauncher::defaultPatience, this);
        m_launch = [launcher = QPointer(launcher)](QUrl url) {
            return launchThrough(launcher, std::move(url));
        };
    }
}

LinkOpener::~LinkOpener() = default;

void LinkOpener::open(const QUrl& url) {
    openFirst({url});
}

void LinkOpener::openFirst(QList<QUrl> urls) {
    urls.removeIf([](const QUrl& url) { return !url.isValid() || url.isEmpty(); });
    if (urls.isEmpty())
        return;
    // The message goes in front of the window the link was pressed in.
    QPointer<QWindow> origin = qGuiApp ? QGuiApplication::focusWindow() : nullptr;
    CommonKit::launch(this,
                      [self = QPointer(this), urls = std::move(urls),
                       origin](CommonKit::CancellationToken) -> QCoro::Task<> {
                          if (self)
                              co_await self->openInTurn(urls, origin);
                      });
}

QCoro::Task<> LinkOpener::openInTurn(QList<QUrl> urls, QPointer<QWindow> origin) {
    const QPointer<LinkOpener> self(this);
    const Launch launch = m_launch;
    for (const QUrl& url : urls) {
        const bool opened = co_await launch(url);
        if (!self)
            co_return;
        if (opened) {
            Q_EMIT settled(url, true);
            co_return;
        }
    }
    CommonKit::logInfo(QStringLiteral("No program could be started for the link; telling the user"),
                       linkOpenerLog);
    showFailure(urls.first(), origin);
    Q_EMIT settled(urls.first(), false);
}

void LinkOpener::showFailure(const QUrl& url, QWindow* origin) {
    if (m_showFailure) {
        m_showFailure(url, origin);
        return;
    }
    if (!qGuiApp)
        return;
    if (!m_failureWindow)
        m_failureWindow = std::make_unique<LinkOpenFailureWindow>();
    m_failureWindow->present(url, origin);
}

std::function<bool(const QUrl&)> LinkOpener::urlOpener() {
    return [self = QPointer(this)](const QUrl& url) {
        if (self)
            self->open(url);
        return true;
    };
}

} // namespace OrvoKeyboard

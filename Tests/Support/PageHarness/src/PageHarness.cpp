#include <CommonSettings/AppearanceState.h>
#include <TestSupport/PageHarness.h>

#include <QDir>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <mutex>

namespace TestSupport {

namespace {

// The live harnesses and the handler that was in place before the first of them (QtTest's own). Messages
// come from any thread.
struct PageHarnessMessages {
    std::recursive_mutex lock;
    QList<PageHarness*> harnesses;
    QtMessageHandler previous = nullptr;
};

PageHarnessMessages& pageHarnessMessages() {
    static PageHarnessMessages messages;
    return messages;
}

void pageHarnessMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    PageHarnessMessages& messages = pageHarnessMessages();
    QtMessageHandler previous = nullptr;
    {
        const std::lock_guard guard(messages.lock);
        for (PageHarness* harness : messages.harnesses)
            harness->keep(type, context, message);
        previous = messages.previous;
    }
    if (previous)
        previous(type, context, message);
}

// QML's own categories, and the engine's messages, which name their document ("qrc:/….qml:12:5: …").
bool isQmlMessage(const QMessageLogContext& context, const QString& message) {
    const QLatin1String category(context.category ? context.category : "");
    if (category == QLatin1String("qml") || category == QLatin1String("js") ||
        category.startsWith(QLatin1String("qt.qml")))
        return true;
    return message.contains(QLatin1String(".qml:")) || message.contains(QLatin1String(".qml "));
}

} // namespace

PageHarness::PageHarness(QUrl page, QVariantMap initialProperties, QSize size)
    : m_page(std::move(page))
    , m_window(std::make_unique<QQuickView>()) {
    PageHarnessMessages& messages = pageHarnessMessages();
    const std::lock_guard guard(messages.lock);
    if (messages.harnesses.isEmpty())
        messages.previous = qInstallMessageHandler(pageHarnessMessageHandler);
    messages.harnesses.append(this);
    m_window->setInitialProperties(initialProperties);
    m_window->setResizeMode(size.isValid() ? QQuickView::SizeRootObjectToView
                                           : QQuickView::SizeViewToRootObject);
    if (size.isValid())
        m_window->resize(size);
}

PageHarness::~PageHarness() {
    // The window's last deletions may still print.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PageHarnessMessages& messages = pageHarnessMessages();
    {
        const std::lock_guard guard(messages.lock);
        messages.harnesses.removeOne(this);
        if (messages.harnesses.isEmpty())
            qInstallMessageHandler(messages.previous);
    }
    if (!m_warnings.isEmpty() && !QTest::currentTestFailed())
        QTest::qFail(qPrintable(QStringLiteral("QML warnings:\n") + m_warnings.join(QLatin1Char('\n'))),
                     __FILE__, __LINE__);
}

void PageHarness::keep(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg || !isQmlMessage(context, message))
        return;
    const std::lock_guard guard(pageHarnessMessages().lock);
    if (!m_warnings.contains(message))
        m_warnings.append(message);
}

bool PageHarness::show() {
    m_window->setSource(m_page);
    {
        const std::lock_guard guard(pageHarnessMessages().lock);
        for (const QQmlError& error : m_window->errors())
            if (!m_warnings.contains(error.toString()))
                m_warnings.append(error.toString());
    }
    if (m_window->status() != QQuickView::Ready || !m_window->rootObject())
        return false;
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window.get());
}

QQuickItem* PageHarness::root() const {
    return m_window->rootObject();
}

QQuickItem* PageHarness::find(const QString& objectName) const {
    if (!root())
        return nullptr;
    if (root()->objectName() == objectName)
        return root();
    return root()->findChild<QQuickItem*>(objectName);
}

QStringList PageHarness::warnings() const {
    const std::lock_guard guard(pageHarnessMessages().lock);
    return m_warnings;
}

QImage PageHarness::grab() {
    // Bindings of the state set just before settle first; the grab renders a frame of its own.
    QCoreApplication::processEvents();
    return m_window->grabWindow();
}

bool PageHarness::capture(const QString& name) {
    return captureWindow(*m_window, name);
}

bool captureWindow(QQuickWindow& window, const QString& name) {
    if (qEnvironmentVariable("ORVO_SCREENSHOTS_DIR").isEmpty())
        return true;
    CommonSettings::AppearanceState& appearance = CommonSettings::AppearanceState::shared();
    const std::optional<CommonSettings::ColorScheme> before = appearance.preference();
    bool written = true;
    for (const auto& [scheme, suffix] : {std::pair{CommonSettings::ColorScheme::light, "light"},
                                         std::pair{CommonSettings::ColorScheme::dark, "dark"}}) {
        appearance.setPreference(scheme);
        // Bindings of the scheme set just before settle first; the grab renders a frame of its own.
        QCoreApplication::processEvents();
        written =
            saveScreenshot(window.grabWindow(), name + QLatin1Char('-') + QLatin1String(suffix)) && written;
    }
    appearance.setPreference(before);
    return written;
}

bool saveScreenshot(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("ORVO_SCREENSHOTS_DIR");
    if (folder.isEmpty())
        return true;
    QDir().mkpath(folder);
    return image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace TestSupport

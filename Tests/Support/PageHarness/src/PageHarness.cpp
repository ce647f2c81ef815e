#include <CommonSettings/AppearanceState.h>
#include <CommonUI/OpenPopups.h>
#include <TestSupport/PageHarness.h>

#include <QDir>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace TestSupport {

PageHarness::PageHarness(QUrl page, QVariantMap initialProperties, QSize size)
    : m_page(std::move(page))
    , m_window(std::make_unique<QQuickView>()) {
    m_window->setInitialProperties(initialProperties);
    m_window->setResizeMode(size.isValid() ? QQuickView::SizeRootObjectToView
                                           : QQuickView::SizeViewToRootObject);
    if (size.isValid())
        m_window->resize(size);
}

PageHarness::~PageHarness() {
    // A page goes as the program takes it away, its open menus closed first.
    CommonUI::OpenPopups::closeWithin(m_window->rootObject());
    // The window's last deletions may still print.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList warnings = m_warnings.warnings();
    if (!warnings.isEmpty() && !QTest::currentTestFailed())
        QTest::qFail(qPrintable(QStringLiteral("QML warnings:\n") + warnings.join(QLatin1Char('\n'))),
                     __FILE__, __LINE__);
}

bool PageHarness::show() {
    m_window->setSource(m_page);
    for (const QQmlError& error : m_window->errors())
        m_warnings.add(error.toString());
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
    return m_warnings.warnings();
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

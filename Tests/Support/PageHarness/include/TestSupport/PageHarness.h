#pragma once

#include <TestSupport/QmlWarningLog.h>

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQuickItem;
class QQuickView;
class QQuickWindow;

namespace TestSupport {

// A QML page with its view model, shown in a window of its own on the test program's display (an X
// display of the test's own: run the program with runOnPrivateDisplay). Every QML warning or error while
// the harness lives, at loading or later, is kept (QmlWarningLog); the running test fails on any of them
// when the harness goes, unless it failed already. With ORVO_SCREENSHOTS_DIR set, capture()
// writes the page as PNGs there, once light and once dark.
class PageHarness {
public:
    // The page gets `initialProperties` (its required view model) before it is created.
    PageHarness(QUrl page, QVariantMap initialProperties, QSize size = {});
    // Fails the running test on any warning kept.
    ~PageHarness();
    PageHarness(const PageHarness&) = delete;
    PageHarness& operator=(const PageHarness&) = delete;

    // Creates and shows the page; false when it did not load or was not shown.
    bool show();
    QQuickView& window() { return *m_window; }
    QQuickItem* root() const;
    // The item named `objectName` below the root; nothing when there is none.
    QQuickItem* find(const QString& objectName) const;

    // Every warning and error so far, as text.
    QStringList warnings() const;
    // The page as it looks now.
    QImage grab();
    // With ORVO_SCREENSHOTS_DIR set, writes "<name>-light.png" and "<name>-dark.png" there; true when
    // written or not asked for.
    bool capture(const QString& name);

private:
    QUrl m_page;
    // Made first: the window's last deletions may still print.
    QmlWarningLog m_warnings;
    std::unique_ptr<QQuickView> m_window;
};

// With ORVO_SCREENSHOTS_DIR set, writes `window` as "<name>-light.png" and "<name>-dark.png" there, the
// program's scheme set to each in turn and put back; true when written or not asked for.
bool captureWindow(QQuickWindow& window, const QString& name);
// With ORVO_SCREENSHOTS_DIR set, writes `image` (a grab of the display, drawn in the scheme the test chose)
// as
// "<name>.png" there; true when written or not asked for.
bool saveScreenshot(const QImage& image, const QString& name);

} // namespace TestSupport

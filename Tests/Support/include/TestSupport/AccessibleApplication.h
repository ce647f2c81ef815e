#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace TestSupport {

// Another process's accessibility tree as an assistive technology reads it, over the harness's AT-SPI
// bus: a test finds a program's fields by their accessible names, reads and writes their text, and sees
// where the program's input focus is and where its controls are on the screen, without a hook in the
// program. Each call asks the program anew.
// The test's main thread only; atspi_init() is called on first use.
class AccessibleApplication {
public:
    // The application of process `processID` as it is registered now; isFound() is false while it is not.
    explicit AccessibleApplication(qint64 processID);
    ~AccessibleApplication();
    AccessibleApplication(AccessibleApplication&&) noexcept;
    AccessibleApplication& operator=(AccessibleApplication&&) noexcept;

    bool isFound() const { return m_root != nullptr; }

    // The text of the object named `name`, depth first; nothing when none is named so.
    std::optional<QString> text(const QString& name) const;
    // Replaces, or inserts at `position`, the text of the object named `name`; false when there is no
    // such editable object or the program refused.
    bool setText(const QString& name, const QString& value) const;
    bool insertText(const QString& name, int position, const QString& value) const;
    // Whether the object that has the program's input focus takes typed text.
    bool focusIsEditableText() const;
    // Where a user would click the shown object named `name` (of the role AT-SPI calls `roleName`, such as
    // "push button", when one is given): the middle of its box on the screen. Nothing while none shows.
    std::optional<QPoint> middleOf(const QString& name, const QString& roleName = {}) const;
    // The same once that place holds: equal over several reads some time apart. A window lays out what it
    // has just shown (and moves it in transitions) over its next frames, so a place read once may be where
    // the object was, and a click there lands beside it. Nothing while none shows in one place by `limit`;
    // a place that holds at `limit` finishes its reads, since one read of a large tree takes half a second
    // on a loaded machine.
    std::optional<QPoint> settledMiddleOf(const QString& name, const QString& roleName = {},
                                          std::chrono::milliseconds limit = std::chrono::minutes(1)) const;
    // The text of the object that has the program's input focus and takes typed text; nothing when there
    // is none.
    std::optional<QString> focusedText() const;
    // Whether a window of the program is the active one (the desktop gives it the keyboard).
    bool hasActiveWindow() const;
    // An object of the tree as a screen reader meets it.
    struct Node {
        int depth = 0;
        QString role;
        QString name;
        // Of "showing", "focused" and "enabled", those the object has.
        QStringList states;
    };
    // The whole tree below the application, depth first.
    QList<Node> nodes() const;
    // The tree as indented lines of role, name and states, for a failure's message.
    QString describe() const;
    static QString describe(const QList<Node>& nodes);

    // A held reference of an AT-SPI object.
    struct Object;

private:
    std::unique_ptr<Object> m_root;
};

} // namespace TestSupport

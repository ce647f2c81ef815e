#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QHttpServer;
class QWebSocket;
class QWebSocketServer;

namespace TestSupport {

// A web page with a <textarea> ("textarea"), an <input> ("input") and a contenteditable element
// ("editable"), served on 127.0.0.1, that reports every input event of its fields to the test over a
// WebSocket and takes the test's commands: what the browser tests dictate into. Reports arrive while the
// caller's event loop runs. One browser page at a time.
class ReportingPage : public QObject {
    Q_OBJECT

public:
    struct Input {
        // The event's inputType ("insertFromPaste", "insertText", ...).
        QString type;
        // The field's text after it.
        QString value;
    };

    ReportingPage();
    ~ReportingPage() override;

    // The page's address; empty when the servers could not listen.
    QUrl url() const { return m_url; }
    // Waits until a page opened at url() reports.
    bool waitUntilConnected(int milliseconds = 60000);
    // Empties the field, gives it the page's focus and waits until the page says it has the focus (the
    // browser's window has the keyboard focus and the field is the page's active element); forgets the
    // field's input events so far.
    bool clear(const QString& field, int milliseconds = 30000);
    // The same with `text` in the field and the caret after it, as if the user had typed it.
    bool fill(const QString& field, const QString& text, int milliseconds = 30000);
    // Takes the page's focus from its fields, leaving it on the document, and waits until the page says so.
    bool blur(int milliseconds = 30000);
    // The field's centre on the screen, where a click reaches it; nothing when the page did not answer.
    std::optional<QPoint> locate(const QString& field, int milliseconds = 10000);

    // The field's text as last reported, and its input events since it was last cleared.
    QString value(const QString& field) const { return m_values.value(field); }
    QList<Input> inputs(const QString& field) const { return m_inputs.value(field); }
    // The field that has the keyboard focus, as last reported: empty once the focus left the page's fields
    // (for the browser's own address bar, say).
    QString focusedField() const { return m_focused; }
    // How many copies (by the keys or the menu) the page has seen.
    int copies() const { return m_copies; }
    // How many context menus the page was asked for (it shows none).
    int contextMenus() const { return m_contextMenus; }

private:
    // Sends `command` (about `field`, with `text`) until the page carried it out with the window focused.
    bool command(const QString& command, const QString& field, const QString& text, int milliseconds);
    void receive(const QString& message);

    std::unique_ptr<QHttpServer> m_http;
    std::unique_ptr<QWebSocketServer> m_reports;
    QWebSocket* m_page = nullptr;
    QUrl m_url;
    int m_commands = 0;
    // The command last carried out, and whether its field then had the focus.
    int m_done = 0;
    bool m_doneFocused = false;
    QPoint m_donePosition;
    int m_copies = 0;
    int m_contextMenus = 0;
    QHash<QString, QString> m_values;
    QString m_focused;
    QHash<QString, QList<Input>> m_inputs;
};

} // namespace TestSupport

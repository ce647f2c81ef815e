#pragma once

#include <TestSupport/CommandedProcess.h>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace TestSupport {

// The fields window program (FieldsWindow/FieldsWindow.cpp, or its GTK 3 and GTK 4 twins
// GtkFieldsWindow/GtkFieldsWindow.cpp, or its Qt Quick twin QuickFieldsWindow/QuickFieldsWindow.cpp) in a
// process of its own on the process's DISPLAY, over X11; it exposes its accessibility tree itself. Its
// reports arrive while the caller's event loop runs.
class FieldsWindowProcess {
public:
    enum class Toolkit { qt, gtk, gtk4, qtQuick };

    // `arguments`: the program's (the Qt and GTK windows take --terminal <class>).
    explicit FieldsWindowProcess(Toolkit toolkit = Toolkit::qt, const QStringList& arguments = {});
    FieldsWindowProcess(const FieldsWindowProcess&) = delete;
    FieldsWindowProcess& operator=(const FieldsWindowProcess&) = delete;

    // Waits until the window is on screen.
    bool waitUntilReady(int milliseconds = 30000);
    qint64 processID() const { return m_process.processID(); }

    // Sends a command and waits until the window carried it out.
    bool send(const QByteArray& command);
    // Sets a field's text and waits until the field reports it.
    bool set(const QByteArray& field, const QString& text);
    // A field's text as last reported.
    QString text(const QByteArray& field) const { return m_texts.value(field); }
    // Every text the field reported, in order: the window's own log of its changes.
    QStringList changes(const QByteArray& field) const { return m_changes.value(field); }
    // The key presses so far, "<Qt key> <Qt modifiers>".
    QStringList keys() const { return m_keys; }
    void clearKeys() { m_keys.clear(); }
    // How many accessibility requests the window held while it stalled its answers, and how many of those
    // holds ended.
    int heldRequests() const { return m_heldRequests; }
    int releasedRequests() const { return m_releasedRequests; }

private:
    void takeReport(const QByteArray& line);

    QHash<QByteArray, QString> m_texts;
    QHash<QByteArray, QStringList> m_changes;
    QStringList m_keys;
    int m_heldRequests = 0;
    int m_releasedRequests = 0;
    bool m_ready = false;
    // Last, so that it goes first: its reports write into the members above.
    CommandedProcess m_process;
};

} // namespace TestSupport

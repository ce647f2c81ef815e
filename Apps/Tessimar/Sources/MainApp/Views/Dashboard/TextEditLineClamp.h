#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QRectF>

class QTextDocument;

namespace OrvoKeyboard {

// Lets a read-only TextEdit show only its first lines and stay selectable: Qt Quick's Text elides but
// cannot select, and TextEdit selects but has neither a line limit nor line spacing. The clamp sets the
// spacing between lines on every block of the edit's document and measures, after each layout, how tall
// the first `maximumLineCount` lines stand, whether more follow, and where the last line shown ends, so
// that the view clips the edit there and draws its own ellipsis. QML type TextEditLineClamp. Main thread.
class TextEditLineClamp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int maximumLineCount READ maximumLineCount WRITE setMaximumLineCount NOTIFY measured)
    // Points added between two lines.
    Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY measured)
    // From the document's top to the bottom of the last line shown; 0 for no document.
    Q_PROPERTY(double shownHeight READ shownHeight NOTIFY measured)
    Q_PROPERTY(bool truncated READ truncated NOTIFY measured)
    // The last line shown, as wide as its text, in the document's coordinates.
    Q_PROPERTY(QRectF lastShownLine READ lastShownLine NOTIFY measured)

public:
    struct Measure {
        double shownHeight = 0;
        bool truncated = false;
        QRectF lastShownLine;
    };

    explicit TextEditLineClamp(QObject* parent = nullptr);

    // The first `maximumLineCount` lines of the laid-out `document` (at least one).
    static Measure measure(QTextDocument& document, int maximumLineCount);
    // Puts `spacing` between the lines of every block that lacks it; true when a block changed.
    static bool applyLineSpacing(QTextDocument& document, double spacing);

    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    int maximumLineCount() const { return m_maximumLineCount; }
    void setMaximumLineCount(int count);
    double lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(double spacing);
    double shownHeight() const { return m_measure.shownHeight; }
    bool truncated() const { return m_measure.truncated; }
    QRectF lastShownLine() const { return m_measure.lastShownLine; }

Q_SIGNALS:
    void documentChanged();
    void measured();

private:
    QTextDocument* textDocument() const;
    void respace();
    void remeasure();

    QPointer<QQuickTextDocument> m_document;
    int m_maximumLineCount = 1;
    double m_lineSpacing = 0;
    Measure m_measure;
};

} // namespace OrvoKeyboard

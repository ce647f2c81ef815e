#pragma once

#include <QObject>
#include <QString>

namespace TessimarCore {

// The state behind the live transcript views (TranscriptionDisplayView.qml, CompactTranscriptionView.qml):
// the text, whether dictation runs (the blinking cursor), the placeholder and the word and character
// count line. Neither program places these views yet; a screen that shows a live transcript can.
class TranscriptionDisplayViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY changed)
    Q_PROPERTY(bool showWordCount READ showWordCount WRITE setShowWordCount NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder WRITE setPlaceholder NOTIFY changed)
    // Negative: the scroll area grows with its content.
    Q_PROPERTY(qreal maxHeight READ maxHeight WRITE setMaxHeight NOTIFY changed)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY changed)
    Q_PROPERTY(bool showsCursor READ showsCursor NOTIFY changed)
    Q_PROPERTY(bool showsCountLine READ showsCountLine NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)

public:
    explicit TranscriptionDisplayViewModel(QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    bool showWordCount() const { return m_showWordCount; }
    void setShowWordCount(bool show);
    QString placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString& placeholder);
    qreal maxHeight() const { return m_maxHeight; }
    void setMaxHeight(qreal height);

    bool showsPlaceholder() const { return m_text.isEmpty(); }
    bool showsCursor() const { return m_isActive && !m_text.isEmpty(); }
    bool showsCountLine() const { return m_showWordCount && !m_text.isEmpty(); }
    QString countText() const;

    // The non-empty pieces between whitespace and line breaks.
    static qsizetype wordCount(const QString& text);
    // User-perceived characters.
    static qsizetype characterCount(const QString& text);
    // The compact view's placeholder.
    Q_INVOKABLE static QString compactPlaceholder();

Q_SIGNALS:
    void changed();

private:
    template <typename T>
    void assign(T& field, const T& value);

    QString m_text;
    bool m_isActive = false;
    bool m_showWordCount = false;
    QString m_placeholder;
    qreal m_maxHeight = -1;
};

} // namespace TessimarCore

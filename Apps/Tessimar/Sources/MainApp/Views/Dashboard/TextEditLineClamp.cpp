#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <MainApp/Views/Dashboard/TextEditLineClamp.h>
#include <algorithm>

namespace OrvoKeyboard {

TextEditLineClamp::TextEditLineClamp(QObject* parent)
    : QObject(parent) {}

TextEditLineClamp::Measure TextEditLineClamp::measure(QTextDocument& document, int maximumLineCount) {
    const int limit = std::max(1, maximumLineCount);
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    Measure result;
    int counted = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = layout->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        for (int index = 0; index < lines->lineCount(); ++index) {
            if (counted == limit) {
                result.truncated = true;
                return result;
            }
            const QTextLine line = lines->lineAt(index);
            result.lastShownLine = QRectF(blockRect.x() + line.x(), blockRect.y() + line.y(),
                                          line.naturalTextWidth(), line.height());
            result.shownHeight = result.lastShownLine.bottom();
            ++counted;
        }
    }
    return result;
}

bool TextEditLineClamp::applyLineSpacing(QTextDocument& document, double spacing) {
    bool changed = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat current = block.blockFormat();
        if (current.lineHeightType() == QTextBlockFormat::LineDistanceHeight &&
            current.lineHeight() == spacing)
            continue;
        QTextBlockFormat spaced;
        spaced.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
        QTextCursor(block).mergeBlockFormat(spaced);
        changed = true;
    }
    return changed;
}

void TextEditLineClamp::setDocument(QQuickTextDocument* document) {
    if (document == m_document)
        return;
    if (QTextDocument* previous = textDocument()) {
        previous->disconnect(this);
        previous->documentLayout()->disconnect(this);
    }
    m_document = document;
    if (QTextDocument* text = textDocument()) {
        // A new text comes with plain blocks; every layout, a new width's included, moves the lines.
        connect(text, &QTextDocument::contentsChanged, this, &TextEditLineClamp::respace);
        connect(text->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &TextEditLineClamp::remeasure);
    }
    Q_EMIT documentChanged();
    respace();
    remeasure();
}

void TextEditLineClamp::setMaximumLineCount(int count) {
    if (count == m_maximumLineCount)
        return;
    m_maximumLineCount = count;
    remeasure();
}

void TextEditLineClamp::setLineSpacing(double spacing) {
    if (spacing == m_lineSpacing)
        return;
    m_lineSpacing = spacing;
    respace();
    remeasure();
}

QTextDocument* TextEditLineClamp::textDocument() const {
    return m_document ? m_document->textDocument() : nullptr;
}

void TextEditLineClamp::respace() {
    // The change this makes comes back here once and finds every block spaced.
    if (QTextDocument* text = textDocument())
        applyLineSpacing(*text, m_lineSpacing);
}

void TextEditLineClamp::remeasure() {
    QTextDocument* text = textDocument();
    m_measure = text ? measure(*text, m_maximumLineCount) : Measure{};
    Q_EMIT measured();
}

} // namespace OrvoKeyboard

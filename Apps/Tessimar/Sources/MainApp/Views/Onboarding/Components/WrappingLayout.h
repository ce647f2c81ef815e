#pragma once

#include <QList>
#include <QQuickItem>
#include <QSizeF>

#include <optional>

namespace OrvoKeyboard {

// Lays its child items out in lines that wrap at its width, each line centred horizontally; an item
// lower than its line sits at the line's top, and an item wider than the width gets a line of its own,
// extending beyond the edges equally on both sides. Items keep their implicit size, and a hidden or
// transparent item keeps its place. The height follows the lines. QML type WrappingLayout.
class WrappingLayout : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    struct Row {
        // The index of the line's first item.
        int startIndex = 0;
        QList<QSizeF> sizes;
        // The largest height in `sizes`.
        qreal height = 0;

        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit WrappingLayout(QQuickItem* parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);

    // The lines of items of `sizes` for an available width (none: unlimited).
    static QList<Row> computeRows(std::optional<qreal> width, const QList<QSizeF>& sizes, qreal spacing);
    // The size the lines need: the proposed width (0 when none) and the rows' heights with spacing
    // between them.
    static QSizeF sizeThatFits(std::optional<qreal> width, const QList<QSizeF>& sizes, qreal spacing);
    // The top-left corner of every item, in order, within bounds of `boundsWidth`.
    static QList<QPointF> placements(std::optional<qreal> width, qreal boundsWidth,
                                     const QList<QSizeF>& sizes, qreal spacing);

Q_SIGNALS:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    QList<QQuickItem*> laidOutItems() const;
    std::optional<qreal> proposedWidth() const;

    qreal m_spacing = 8;
};

} // namespace OrvoKeyboard

#include <MainApp/Views/Onboarding/Components/WrappingLayout.h>
#include <algorithm>
#include <limits>

namespace OrvoKeyboard {

WrappingLayout::WrappingLayout(QQuickItem* parent)
    : QQuickItem(parent) {}

void WrappingLayout::setSpacing(qreal spacing) {
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    polish();
}

QList<WrappingLayout::Row> WrappingLayout::computeRows(std::optional<qreal> width, const QList<QSizeF>& sizes,
                                                       qreal spacing) {
    const qreal available = width.value_or(std::numeric_limits<qreal>::max());
    QList<Row> rows;
    Row line;
    qreal lineWidth = 0;
    for (int index = 0; index < sizes.size(); ++index) {
        const QSizeF size = sizes.at(index);
        const qreal candidate = lineWidth + size.width() + (line.sizes.isEmpty() ? 0 : spacing);
        if (!line.sizes.isEmpty() && candidate > available) {
            rows.append(line);
            line = Row{index, {size}, size.height()};
            lineWidth = size.width();
        } else {
            line.sizes.append(size);
            lineWidth = candidate;
            line.height = std::max(line.height, size.height());
        }
    }
    if (!line.sizes.isEmpty())
        rows.append(line);
    return rows;
}

QSizeF WrappingLayout::sizeThatFits(std::optional<qreal> width, const QList<QSizeF>& sizes, qreal spacing) {
    qreal height = 0;
    for (const Row& row : computeRows(width, sizes, spacing))
        height += row.height + (height > 0 ? spacing : 0);
    return {width.value_or(0), height};
}

QList<QPointF> WrappingLayout::placements(std::optional<qreal> width, qreal boundsWidth,
                                          const QList<QSizeF>& sizes, qreal spacing) {
    QList<QPointF> points(sizes.size());
    qreal y = 0;
    for (const Row& row : computeRows(width, sizes, spacing)) {
        qreal rowWidth = spacing * qreal(row.sizes.size() - 1);
        for (const QSizeF& size : row.sizes)
            rowWidth += size.width();
        qreal x = (boundsWidth - rowWidth) / 2;
        for (int j = 0; j < row.sizes.size(); ++j) {
            points[row.startIndex + j] = QPointF(x, y);
            x += row.sizes.at(j).width() + spacing;
        }
        y += row.height + spacing;
    }
    return points;
}

QList<QQuickItem*> WrappingLayout::laidOutItems() const {
    // A Repeater is a child item of its own that draws nothing; the items it makes are laid out.
    QList<QQuickItem*> items;
    for (QQuickItem* child : childItems())
        if (!child->inherits("QQuickRepeater"))
            items.append(child);
    return items;
}

std::optional<qreal> WrappingLayout::proposedWidth() const {
    return width() > 0 ? std::optional<qreal>(width()) : std::nullopt;
}

void WrappingLayout::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemChildAddedChange) {
        QQuickItem* child = value.item;
        connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void WrappingLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void WrappingLayout::updatePolish() {
    const QList<QQuickItem*> items = laidOutItems();
    QList<QSizeF> sizes;
    for (QQuickItem* item : items)
        sizes.append(QSizeF(item->implicitWidth(), item->implicitHeight()));
    const QList<QPointF> points = placements(proposedWidth(), width(), sizes, m_spacing);
    for (int index = 0; index < items.size(); ++index) {
        items.at(index)->setSize(sizes.at(index));
        items.at(index)->setPosition(points.at(index));
    }
    setImplicitHeight(sizeThatFits(proposedWidth(), sizes, m_spacing).height());
}

} // namespace OrvoKeyboard

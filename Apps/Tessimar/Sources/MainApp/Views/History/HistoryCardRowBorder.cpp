#include <QStringList>

#include <MainApp/Views/History/HistoryCardRowBorder.h>
#include <algorithm>

namespace OrvoKeyboard::HistoryCardRowBorder {

namespace {

QString pathNumber(double value) {
    return QString::number(value, 'g', 10);
}

// SVG path data built step by step.
class BorderPath {
public:
    BorderPath& move(double x, double y) {
        return add(QStringLiteral("M %1 %2").arg(pathNumber(x), pathNumber(y)));
    }
    BorderPath& line(double x, double y) {
        return add(QStringLiteral("L %1 %2").arg(pathNumber(x), pathNumber(y)));
    }
    // A quarter arc of radius `r` to (x, y), clockwise on screen unless told otherwise; a line for a zero
    // radius.
    BorderPath& arc(double r, double x, double y, bool clockwise = true) {
        if (r <= 0)
            return line(x, y);
        return add(
            QStringLiteral("A %1 %1 0 0 %2 %3 %4")
                .arg(pathNumber(r), QLatin1String(clockwise ? "1" : "0"), pathNumber(x), pathNumber(y)));
    }
    BorderPath& close() { return add(QStringLiteral("Z")); }
    QString text() const { return m_parts.join(QLatin1Char(' ')); }

private:
    BorderPath& add(const QString& part) {
        m_parts.append(part);
        return *this;
    }
    QStringList m_parts;
};

// A rectangle with the top corners rounded by `top` and the bottom ones by `bottom`, clockwise from the
// top-left.
QString roundedRectangle(double minX, double minY, double maxX, double maxY, double top, double bottom) {
    BorderPath path;
    path.move(minX, minY + top)
        .arc(top, minX + top, minY)
        .line(maxX - top, minY)
        .arc(top, maxX, minY + top)
        .line(maxX, maxY - bottom)
        .arc(bottom, maxX - bottom, maxY)
        .line(minX + bottom, maxY)
        .arc(bottom, minX, maxY - bottom)
        .close();
    return path.text();
}

} // namespace

double outlineRadius(const QRectF& rect) {
    const double width = rect.width() - 1;
    const double height = rect.height() - 1;
    return std::max(0.0, std::min({cornerRadius, width / 2, height / 2}));
}

QString outlinePath(const QRectF& rect, HistoryCardRowPosition position) {
    const double minX = rect.left() + 0.5;
    const double maxX = rect.right() - 0.5;
    const double minY = rect.top() + 0.5;
    const double maxY = rect.bottom() - 0.5;
    const double r = outlineRadius(rect);
    BorderPath path;
    switch (position) {
    case HistoryCardRowPosition::only:
        return roundedRectangle(minX, minY, maxX, maxY, r, r);
    case HistoryCardRowPosition::first:
        path.move(minX, rect.bottom())
            .line(minX, minY + r)
            .arc(r, minX + r, minY)
            .line(maxX - r, minY)
            .arc(r, maxX, minY + r)
            .line(maxX, rect.bottom());
        break;
    case HistoryCardRowPosition::middle:
        path.move(minX, rect.top())
            .line(minX, rect.bottom())
            .move(maxX, rect.top())
            .line(maxX, rect.bottom());
        break;
    case HistoryCardRowPosition::last:
        path.move(minX, rect.top())
            .line(minX, maxY - r)
            .arc(r, minX + r, maxY, false)
            .line(maxX - r, maxY)
            .arc(r, maxX, maxY - r, false)
            .line(maxX, rect.top());
        break;
    }
    return path.text();
}

QString fillPath(const QRectF& rect, HistoryCardRowPosition position) {
    const double fit = std::max(0.0, std::min(rect.width(), rect.height()) / 2);
    const double top = HistoryCardRowPositions::roundsTop(position) ? std::min(cornerRadius, fit) : 0;
    const double bottom = HistoryCardRowPositions::roundsBottom(position) ? std::min(cornerRadius, fit) : 0;
    return roundedRectangle(rect.left(), rect.top(), rect.right(), rect.bottom(), top, bottom);
}

} // namespace OrvoKeyboard::HistoryCardRowBorder

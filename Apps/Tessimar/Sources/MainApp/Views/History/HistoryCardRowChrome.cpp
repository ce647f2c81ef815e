#include <QRectF>

#include <MainApp/Views/History/HistoryCardRowBorder.h>
#include <MainApp/Views/History/HistoryCardRowChrome.h>

namespace OrvoKeyboard {

HistoryCardRowChrome::HistoryCardRowChrome(QObject* parent)
    : QObject(parent) {}

void HistoryCardRowChrome::setPosition(HistoryCardRowPosition position) {
    if (position == m_position)
        return;
    m_position = position;
    Q_EMIT changed();
}

void HistoryCardRowChrome::setPositionRawValue(const QString& rawValue) {
    setPosition(HistoryCardRowPositions::fromRawValue(rawValue).value_or(HistoryCardRowPosition::only));
}

void HistoryCardRowChrome::setWidth(double width) {
    if (width == m_width)
        return;
    m_width = width;
    Q_EMIT changed();
}

void HistoryCardRowChrome::setHeight(double height) {
    if (height == m_height)
        return;
    m_height = height;
    Q_EMIT changed();
}

double HistoryCardRowChrome::topRadius() const {
    return HistoryCardRowPositions::roundsTop(m_position) ? HistoryCardRowBorder::cornerRadius : 0;
}

double HistoryCardRowChrome::bottomRadius() const {
    return HistoryCardRowPositions::roundsBottom(m_position) ? HistoryCardRowBorder::cornerRadius : 0;
}

QString HistoryCardRowChrome::outlinePath() const {
    return HistoryCardRowBorder::outlinePath(QRectF(0, 0, m_width, m_height), m_position);
}

QString HistoryCardRowChrome::fillPath() const {
    return HistoryCardRowBorder::fillPath(QRectF(0, 0, m_width, m_height), m_position);
}

} // namespace OrvoKeyboard

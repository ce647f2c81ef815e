#include <QPainter>
#include <QPainterPath>

#include <MainApp/Views/Login/LogoBars.h>
#include <cmath>
#include <numbers>

namespace OrvoKeyboard {

LogoBars::LogoBars(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void LogoBars::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void LogoBars::setSize(qreal size) {
    if (size == m_size)
        return;
    m_size = size;
    setImplicitSize(5 * barWidth() + 4 * gap(), m_size * baseHeights[2]);
    Q_EMIT sizeChanged();
    update();
}

void LogoBars::setT(qreal t) {
    if (t == m_t)
        return;
    m_t = t;
    Q_EMIT tChanged();
    update();
}

void LogoBars::setPeriod(qreal period) {
    if (period == m_period)
        return;
    m_period = period;
    Q_EMIT periodChanged();
    update();
}

void LogoBars::setPhaseStep(qreal step) {
    if (step == m_phaseStep)
        return;
    m_phaseStep = step;
    Q_EMIT phaseStepChanged();
    update();
}

double LogoBars::level(int index) const {
    if (m_period <= 0)
        return 1;
    return 0.5 + 0.25 * (1 + std::sin(2 * std::numbers::pi * (m_t + m_phaseStep * index) / m_period));
}

QRectF LogoBars::barRect(int index) const {
    if (index < 0 || index >= int(baseHeights.size()))
        return {};
    const double height = level(index) * baseHeights[size_t(index)] * m_size;
    return QRectF(index * (barWidth() + gap()), (m_size * baseHeights[2] - height) / 2, barWidth(), height);
}

qreal LogoBars::barOpacity(int index) const {
    return index < 0 || index >= int(baseHeights.size()) ? 0 : level(index);
}

void LogoBars::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (int index = 0; index < int(baseHeights.size()); ++index) {
        QColor color = m_color;
        color.setAlphaF(float(m_color.alphaF() * barOpacity(index)));
        const QRectF bar = barRect(index);
        QPainterPath capsule;
        capsule.addRoundedRect(bar, bar.width() / 2, bar.width() / 2);
        painter->fillPath(capsule, color);
    }
}

} // namespace OrvoKeyboard

#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>

#include <array>

namespace OrvoKeyboard {

// The five bars beside the logo mark's microphone, for a logo `size` points square drawn on a square of
// 618.2 units: capsules 26 units wide and 12 apart, in a row centred on its own box, bar i as high as its
// base height times f and as opaque as f, where f = 0.5 + 0.25 × (1 + sin(2π × (t + phaseStep × i) /
// period)) runs between 0.5 and 1. The item's implicit size is the row's box (as wide as the five bars,
// as high as the tallest base height); the logo places it. The bars are painted at their exact
// coordinates, so that a small logo (48 points: bars two pixels wide, under one apart) keeps them apart
// in every scene graph, the software one included, which places an item's rectangles on whole pixels.
// QML type LogoBars.
class LogoBars : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY tChanged)
    Q_PROPERTY(qreal period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(qreal phaseStep READ phaseStep WRITE setPhaseStep NOTIFY phaseStepChanged)

public:
    // The bars' base heights as fractions of the logo's side: 72, 120, 168, 120 and 72 units.
    static constexpr std::array<double, 5> baseHeights{0.11646716273050792, 0.19411193788417985,
                                                       0.2717567130378518, 0.19411193788417985,
                                                       0.11646716273050792};
    static constexpr double units = 618.2;

    explicit LogoBars(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    qreal t() const { return m_t; }
    void setT(qreal t);
    qreal period() const { return m_period; }
    void setPeriod(qreal period);
    qreal phaseStep() const { return m_phaseStep; }
    void setPhaseStep(qreal step);

    // Bar `index` (0 to 4) at the time: its box in the item and its opacity.
    Q_INVOKABLE QRectF barRect(int index) const;
    Q_INVOKABLE qreal barOpacity(int index) const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void colorChanged();
    void sizeChanged();
    void tChanged();
    void periodChanged();
    void phaseStepChanged();

private:
    double level(int index) const;
    double barWidth() const { return m_size * 26 / units; }
    double gap() const { return m_size * 12 / units; }

    QColor m_color = Qt::white;
    qreal m_size = 0;
    qreal m_t = 0;
    qreal m_period = 2;
    qreal m_phaseStep = 0.1;
};

} // namespace OrvoKeyboard

#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace OrvoKeyboardHelper {

// The two layers of the processing words for one moment of the highlight's sweep: the text at half
// opacity, and over it the text again, shown only through the blurred highlight band at `offset` (-1 to 1,
// ShimmerTextMetrics) and added to what lies below it (plus-lighter). The text is centred in the item, in
// the overlay's 14-point face. Painted with QPainter, so it draws the same with the software renderer.
// QML type ShimmerTextLayers; ShimmerText.qml moves `offset` every frame. Main thread.
class ShimmerTextLayers : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor shimmerBaseColor READ shimmerBaseColor WRITE setShimmerBaseColor NOTIFY
                   shimmerBaseColorChanged)
    Q_PROPERTY(double offset READ offset WRITE setOffset NOTIFY offsetChanged)

public:
    explicit ShimmerTextLayers(QQuickItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor shimmerBaseColor() const { return m_shimmerBaseColor; }
    void setShimmerBaseColor(const QColor& color);
    double offset() const { return m_offset; }
    void setOffset(double offset);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();
    void shimmerBaseColorChanged();
    void offsetChanged();

private:
    void updateImplicitSize();

    QString m_text;
    QColor m_shimmerBaseColor = Qt::white;
    double m_offset = -1;
};

} // namespace OrvoKeyboardHelper

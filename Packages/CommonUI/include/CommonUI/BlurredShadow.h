#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QSizeF>

namespace CommonUI {

// The shadow a rounded rectangle casts: its outline blurred by a Gaussian blur and filled with `color`.
// The item is the caster's rectangle grown by `blurRadius` on every side, as far as the blur reaches; the
// caster has the corner radius `cornerRadius`. The blur is the one Qt5Compat's DropShadow draws with a
// transparent border and `samples` 2 × radius + 1 (a kernel `blurRadius` device pixels to each side with a
// deviation of (radius + 1) / 3.3333, run across and then down, each pass scaled by 1 / 0.98 and clipped
// to full opacity), but made once into an image for the item's size: a frame then costs what an image
// costs, and the shadow looks the same in every scene graph, the software one included (DropShadow needs
// shaders, and blurs again in every frame). QML type BlurredShadow.
class BlurredShadow : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal blurRadius READ blurRadius WRITE setBlurRadius NOTIFY blurRadiusChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)

public:
    explicit BlurredShadow(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal blurRadius() const { return m_blurRadius; }
    void setBlurRadius(qreal radius);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

    void paint(QPainter* painter) override;

    // The shadow of a caster of `casterSize` (device-independent pixels) with the corner radius
    // `cornerRadius`, blurred by `blurRadius`, at `devicePixelRatio`: an image of the caster's size grown
    // by the blur on every side, premultiplied.
    static QImage render(QSizeF casterSize, qreal cornerRadius, qreal blurRadius, const QColor& color,
                         qreal devicePixelRatio);

Q_SIGNALS:
    void colorChanged();
    void blurRadiusChanged();
    void cornerRadiusChanged();

private:
    QColor m_color = Qt::black;
    qreal m_blurRadius = 0;
    qreal m_cornerRadius = 0;
    // The image drawn last, for the item's size and device pixel ratio then; made again when either or a
    // property changes.
    QImage m_image;
    QSizeF m_imageSize;
    qreal m_imageRatio = 0;
};

} // namespace CommonUI

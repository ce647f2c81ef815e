#include <CommonUI/BlurredShadow.h>
#include <CommonUI/CommonUI.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <memory>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initialiseTestReferences() {
    Q_INIT_RESOURCE(CommonUITestPages);
}

namespace {

// A rounded white rectangle 40 pixels in on white, over its AppShadowEffect in a style of the given blur,
// colour and offset.
QImage drawn(int blurRadius, int cornerRadius, const QColor& color, int x, int y) {
    const QString page = QStringLiteral(R"(
import QtQuick
import CommonUI

Rectangle {
    width: 280
    height: 200
    color: "white"
    AppShadowEffect {
        anchors.fill: caster
        target: caster
        style: QtObject {
            readonly property color color: "%2"
            readonly property real radius: %1
            readonly property real x: %3
            readonly property real y: %4
        }
    }
    Rectangle {
        id: caster
        x: 40
        y: 40
        width: 200
        height: 120
        radius: %5
        color: "white"
    }
}
)")
                             .arg(blurRadius)
                             .arg(color.name(QColor::HexArgb))
                             .arg(x)
                             .arg(y)
                             .arg(cornerRadius);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(page.toUtf8(), QUrl());
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    if (!item) {
        qWarning("%s", qPrintable(component.errorString()));
        return {};
    }
    QQuickWindow window;
    window.setColor(Qt::white);
    window.resize(int(item->width()), int(item->height()));
    item->setParentItem(window.contentItem());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 30000))
        return {};
    const QImage image = window.grabWindow();
    item.reset();
    return image;
}

} // namespace

// AppShadowEffect in the design system's AppShadow styles, drawn by the software scene graph the programs
// use (its shadow made once into an image), against the same scenes as AppShadowEffect drew them before:
// Qt5Compat's DropShadow (radius r, samples 2r + 1, transparent border) with the OpenGL scene graph (Qt 6.4
// on Mesa's software driver), kept in references/ beside this file. The same pixels within rounding, so the
// pages look as they did.
class tst_AppShadowEffect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        CommonUI::registerQmlModule();
        initialiseTestReferences();
    }

    void matchesTheDropShadowItReplaces_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<int>("blurRadius");
        QTest::addColumn<int>("cornerRadius");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addRow("the light style") << "light" << 4 << 10 << QColor::fromRgbF(0, 0, 0, 0.05f) << 0 << 2;
        QTest::addRow("the medium style, a mock window")
            << "medium" << 8 << 10 << QColor::fromRgbF(0, 0, 0, 0.10f) << 0 << 4;
        QTest::addRow("the heavy style, square corners")
            << "heavy" << 16 << 0 << QColor::fromRgbF(0, 0, 0, 0.15f) << 0 << 8;
        QTest::addRow("an accent shadow of a capsule")
            << "disc" << 24 << 60 << QColor::fromRgbF(0.231f, 0.51f, 0.965f, 0.3f) << 0 << 10;
        QTest::addRow("a shadow off to the side")
            << "aside" << 8 << 22 << QColor::fromRgbF(0, 0, 0, 0.5f) << 6 << -3;
    }
    void matchesTheDropShadowItReplaces() {
        QFETCH(QString, reference);
        QFETCH(int, blurRadius);
        QFETCH(int, cornerRadius);
        QFETCH(QColor, color);
        QFETCH(int, x);
        QFETCH(int, y);
        const QImage before(QStringLiteral(":/CommonUITests/references/drop-shadow-%1.png").arg(reference));
        const QImage image = drawn(blurRadius, cornerRadius, color, x, y);
        QVERIFY(!before.isNull() && !image.isNull());
        QCOMPARE(image.size(), before.size());
        // Around the caster only: DropShadow also drew its source, so the caster's antialiased edge was
        // drawn twice there.
        const QRect caster(39, 39, 203, 123);
        int largest = 0;
        QPoint where;
        int shaded = 0;
        for (int row = 0; row < image.height(); ++row)
            for (int column = 0; column < image.width(); ++column) {
                if (caster.contains(column, row))
                    continue;
                const QColor a = image.pixelColor(column, row);
                const QColor b = before.pixelColor(column, row);
                const int difference = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                                 std::abs(a.blue() - b.blue())});
                if (difference > largest) {
                    largest = difference;
                    where = QPoint(column, row);
                }
                if (b != QColor(Qt::white))
                    ++shaded;
            }
        // The reference holds a shadow at all.
        QVERIFY(shaded > 300);
        QVERIFY2(
            largest <= 2,
            qPrintable(QStringLiteral("%1 apart at (%2, %3)").arg(largest).arg(where.x()).arg(where.y())));
    }

    // The image grows by the blur on every side, in device pixels.
    void theImageCoversTheBlur() {
        const QImage shadow =
            CommonUI::BlurredShadow::render(QSizeF(100, 50), 8, 8, QColor::fromRgbF(0, 0, 0, 0.1f), 1);
        QCOMPARE(shadow.size(), QSize(116, 66));
        QCOMPARE(qAlpha(shadow.pixel(0, 0)), 0);
        QVERIFY(qAlpha(shadow.pixel(58, 33)) >= 25);
        const QImage sharp =
            CommonUI::BlurredShadow::render(QSizeF(100, 50), 8, 8, QColor::fromRgbF(0, 0, 0, 0.1f), 2);
        QCOMPARE(sharp.size(), QSize(232, 132));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_AppShadowEffect>(argc, argv);
}

#include "tst_AppShadowEffect.moc"

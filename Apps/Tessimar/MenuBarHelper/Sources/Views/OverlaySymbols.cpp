#include "OverlaySymbols.h"

#include <QHash>

namespace OrvoKeyboardHelper::OverlaySymbols {

namespace {

// Width over height of each symbol's drawing box.
const QHash<QString, double>& aspectRatios() {
    static const QHash<QString, double> ratios = {
        {QStringLiteral("xmark"), 1.0},
        {QStringLiteral("checkmark"), 1.0},
        {QStringLiteral("checkmark.circle.fill"), 1.0},
        {QStringLiteral("lightbulb.min"), 16.0 / 24.0},
        {QStringLiteral("wand.and.stars"), 26.0 / 24.0},
        {QStringLiteral("globe"), 1.0},
        {QStringLiteral("mic.fill"), 16.0 / 24.0},
        {QStringLiteral("exclamationmark.triangle.fill"), 26.0 / 24.0},
        {QStringLiteral("arrow.clockwise"), 1.0},
        {QStringLiteral("doc.on.doc"), 22.0 / 24.0},
        // The status item and its popover.
        {QStringLiteral("mic"), 16.0 / 24.0},
        {QStringLiteral("doc.text"), 20.0 / 24.0},
        {QStringLiteral("speaker.wave.2.fill"), 28.0 / 24.0},
        {QStringLiteral("chevron.right"), 14.0 / 24.0},
        {QStringLiteral("rectangle.3.group"), 26.0 / 24.0},
        {QStringLiteral("macwindow"), 26.0 / 24.0},
    };
    return ratios;
}

} // namespace

std::optional<QUrl> url(const QString& name) {
    if (!aspectRatios().contains(name))
        return std::nullopt;
    return QUrl(QStringLiteral("qrc:/OrvoKeyboardHelper/symbols/%1.svg").arg(name));
}

std::optional<double> width(const QString& name, double pointSize) {
    const auto found = aspectRatios().constFind(name);
    if (found == aspectRatios().constEnd())
        return std::nullopt;
    return *found * pointSize;
}

} // namespace OrvoKeyboardHelper::OverlaySymbols

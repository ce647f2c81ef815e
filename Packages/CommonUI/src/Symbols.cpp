#include <CommonUI/CommonUI.h>
#include <CommonUI/Symbols.h>

#include <QHash>

namespace CommonUI::Symbols {

namespace {

// Width over height of each symbol's drawing box.
const QHash<QString, double>& aspectRatios() {
    static const QHash<QString, double> ratios = {
        // The helper's overlay.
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
        // The helper's status item and its popover.
        {QStringLiteral("mic"), 16.0 / 24.0},
        {QStringLiteral("doc.text"), 20.0 / 24.0},
        {QStringLiteral("speaker.wave.2.fill"), 28.0 / 24.0},
        {QStringLiteral("chevron.right"), 14.0 / 24.0},
        {QStringLiteral("rectangle.3.group"), 26.0 / 24.0},
        {QStringLiteral("macwindow"), 26.0 / 24.0},
        // The main window: sidebar, update screens and toasts.
        {QStringLiteral("clock"), 1.0},
        {QStringLiteral("book.closed"), 20.0 / 24.0},
        {QStringLiteral("gearshape"), 1.0},
        {QStringLiteral("arrow.up.circle"), 1.0},
        {QStringLiteral("arrow.up.circle.fill"), 1.0},
        {QStringLiteral("xmark.circle.fill"), 1.0},
        {QStringLiteral("info.circle.fill"), 1.0},
        // The dictionary page.
        {QStringLiteral("magnifyingglass"), 1.0},
        {QStringLiteral("plus"), 1.0},
        {QStringLiteral("pencil"), 1.0},
        {QStringLiteral("trash"), 22.0 / 24.0},
        {QStringLiteral("ellipsis"), 1.0},
        {QStringLiteral("character.book.closed"), 20.0 / 24.0},
        {QStringLiteral("doc.badge.plus"), 1.0},
        {QStringLiteral("tablecells"), 24.0 / 22.0},
        {QStringLiteral("text.word.spacing"), 28.0 / 24.0},
        // The dashboard.
        {QStringLiteral("chevron.left"), 14.0 / 24.0},
        {QStringLiteral("waveform"), 1.0},
        {QStringLiteral("drop.fill"), 18.0 / 24.0},
        {QStringLiteral("hourglass"), 18.0 / 24.0},
        {QStringLiteral("gauge.with.dots.needle.33percent"), 1.0},
        {QStringLiteral("app"), 1.0},
        {QStringLiteral("bubble.left"), 1.0},
        {QStringLiteral("bubble.left.fill"), 1.0},
        {QStringLiteral("message.fill"), 1.0},
        {QStringLiteral("terminal.fill"), 1.0},
        {QStringLiteral("exclamationmark.circle.fill"), 1.0},
        {QStringLiteral("hand.raised.fill"), 22.0 / 24.0},
        {QStringLiteral("xmark.circle"), 1.0},
        // The onboarding.
        {QStringLiteral("keyboard"), 28.0 / 24.0},
        {QStringLiteral("keyboard.badge.ellipsis"), 30.0 / 24.0},
        {QStringLiteral("sparkles"), 1.0},
        {QStringLiteral("mic.slash.fill"), 20.0 / 24.0},
        {QStringLiteral("shield.checkered"), 20.0 / 24.0},
        {QStringLiteral("xmark.shield"), 20.0 / 24.0},
        {QStringLiteral("desktopcomputer"), 26.0 / 24.0},
        {QStringLiteral("accessibility"), 1.0},
        // The settings page.
        {QStringLiteral("person.crop.circle"), 1.0},
        {QStringLiteral("chart.bar"), 1.0},
        {QStringLiteral("info.circle"), 1.0},
        {QStringLiteral("hand.raised"), 20.0 / 24.0},
        {QStringLiteral("pencil.line"), 1.0},
        {QStringLiteral("laptopcomputer"), 28.0 / 20.0},
        {QStringLiteral("arrow.up.right"), 1.0},
        {QStringLiteral("lock.shield"), 22.0 / 24.0},
        {QStringLiteral("arrow.triangle.2.circlepath"), 1.0},
        {QStringLiteral("envelope"), 26.0 / 20.0},
        // The sign-in's code step.
        {QStringLiteral("envelope.fill"), 26.0 / 20.0},
        {QStringLiteral("questionmark.circle"), 1.0},
        {QStringLiteral("arrow.counterclockwise"), 1.0},
        // The history page.
        {QStringLiteral("play.fill"), 20.0 / 24.0},
        {QStringLiteral("pause.fill"), 18.0 / 24.0},
        {QStringLiteral("play.circle"), 1.0},
        {QStringLiteral("pause.circle"), 1.0},
        {QStringLiteral("text.bubble"), 1.0},
        {QStringLiteral("lock"), 20.0 / 24.0},
        {QStringLiteral("shield"), 22.0 / 24.0},
        {QStringLiteral("chevron.down"), 24.0 / 14.0},
        {QStringLiteral("timer"), 1.0},
        // The onboarding's practice screens.
        {QStringLiteral("quote.bubble"), 26.0 / 24.0},
        {QStringLiteral("message"), 1.0},
        {QStringLiteral("number"), 20.0 / 24.0},
        {QStringLiteral("person.fill"), 20.0 / 24.0},
        {QStringLiteral("speaker.wave.1"), 22.0 / 24.0},
    };
    return ratios;
}

} // namespace

std::optional<QUrl> url(const QString& name) {
    if (!aspectRatios().contains(name))
        return std::nullopt;
    initialiseResources();
    return QUrl(QStringLiteral("qrc:/CommonUI/symbols/%1.svg").arg(name));
}

std::optional<double> width(const QString& name, double pointSize) {
    const auto found = aspectRatios().constFind(name);
    if (found == aspectRatios().constEnd())
        return std::nullopt;
    return *found * pointSize;
}

} // namespace CommonUI::Symbols

#include <CommonUI/WindowPalette.h>

#include <QEvent>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPalette>
#include <QQuickWindow>

#include <array>
#include <utility>

namespace CommonUI {

void WindowPalette::install() {
    [[maybe_unused]] static const bool once = [] {
        QCoreApplication* application = QCoreApplication::instance();
        application->installEventFilter(new WindowPalette(application));
        return true;
    }();
}

void WindowPalette::apply(QQuickWindow& window) {
    // The window's palette is a QML value type without public C++ API: its colour groups are written
    // through their properties, which are named after the roles.
    auto* palette = window.property("palette").value<QObject*>();
    if (!palette)
        return;
    const QPalette application = QGuiApplication::palette();
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    constexpr std::array groups{std::pair{"active", QPalette::Active},
                                std::pair{"inactive", QPalette::Inactive},
                                std::pair{"disabled", QPalette::Disabled}};
    for (const auto& [name, group] : groups) {
        auto* colours = palette->property(name).value<QObject*>();
        if (!colours)
            continue;
        const QMetaObject* meta = colours->metaObject();
        for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
            const QMetaProperty property = meta->property(index);
            if (property.metaType().id() != QMetaType::QColor)
                continue;
            QByteArray key = property.name();
            key[0] = QChar::toUpper(key[0]);
            bool known = false;
            const int role = roles.keyToValue(key.constData(), &known);
            if (known)
                property.write(colours, application.color(group, static_cast<QPalette::ColorRole>(role)));
        }
    }
}

bool WindowPalette::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::ApplicationPaletteChange) {
        if (auto* window = qobject_cast<QQuickWindow*>(watched))
            apply(*window);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace CommonUI

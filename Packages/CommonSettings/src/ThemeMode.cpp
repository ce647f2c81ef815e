#include <CommonSettings/ThemeMode.h>

namespace CommonSettings::ThemeModes {

std::optional<ThemeMode> fromRawValue(int rawValue) {
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return static_cast<ThemeMode>(rawValue);
}

QString displayName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("System");
    case ThemeMode::light:
        return QStringLiteral("Light");
    case ThemeMode::dark:
        return QStringLiteral("Dark");
    }
    return {};
}

std::optional<ColorScheme> colorScheme(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return ColorScheme::light;
    case ThemeMode::dark:
        return ColorScheme::dark;
    case ThemeMode::system:
        break;
    }
    return std::nullopt;
}

QPalette palette(std::optional<ColorScheme> scheme) {
    if (!scheme)
        return QPalette();
    const bool dark = *scheme == ColorScheme::dark;
    const QColor window = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf5, 0xf5, 0xf5);
    const QColor base = dark ? QColor(0x2b, 0x2b, 0x2b) : QColor(Qt::white);
    const QColor text = dark ? QColor(0xf0, 0xf0, 0xf0) : QColor(0x1a, 0x1a, 0x1a);
    const QColor button = dark ? QColor(0x33, 0x33, 0x33) : QColor(0xe8, 0xe8, 0xe8);
    QPalette result(button, window);
    result.setColor(QPalette::Base, base);
    result.setColor(QPalette::AlternateBase, dark ? QColor(0x26, 0x26, 0x26) : QColor(0xf0, 0xf0, 0xf0));
    result.setColor(QPalette::Text, text);
    result.setColor(QPalette::WindowText, text);
    result.setColor(QPalette::ButtonText, text);
    result.setColor(QPalette::PlaceholderText, dark ? QColor(0x90, 0x90, 0x90) : QColor(0x80, 0x80, 0x80));
    result.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xeb));
    result.setColor(QPalette::HighlightedText, Qt::white);
    return result;
}

} // namespace CommonSettings::ThemeModes

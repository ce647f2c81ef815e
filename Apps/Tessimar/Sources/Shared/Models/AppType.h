#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The kind of application a dictation goes to, judged from its bundle identifier. Records store the
// text value.
enum class AppType { ide, browser, chat, terminal, other };

namespace AppTypes {

QString rawValue(AppType type);
std::optional<AppType> fromRawValue(const QString& rawValue);
// The first group whose word occurs anywhere in the lower-cased identifier decides; `other` otherwise.
AppType detect(const QString& bundleId);

} // namespace AppTypes
} // namespace OrvoKeyboard

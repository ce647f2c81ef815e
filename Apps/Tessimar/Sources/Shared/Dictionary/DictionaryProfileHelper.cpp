#include <Shared/Dictionary/DictionaryProfileHelper.h>

namespace OrvoKeyboard::DictionaryProfileHelper {

QList<Tab> allTabs() {
    return {Tab::myWords};
}

QString rawValue(Tab) {
    return QStringLiteral("myWords");
}

std::optional<Tab> tabFromRawValue(const QString& rawValue) {
    if (rawValue == QLatin1String("myWords"))
        return Tab::myWords;
    return std::nullopt;
}

} // namespace OrvoKeyboard::DictionaryProfileHelper

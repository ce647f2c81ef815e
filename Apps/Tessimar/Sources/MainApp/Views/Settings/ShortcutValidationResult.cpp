#include <MainApp/Views/Settings/ShortcutValidationResult.h>

namespace OrvoKeyboard {

std::optional<QString> ShortcutValidationResult::message() const {
    if (!errors.isEmpty())
        return errors.first();
    if (!warnings.isEmpty())
        return warnings.first();
    return std::nullopt;
}

} // namespace OrvoKeyboard

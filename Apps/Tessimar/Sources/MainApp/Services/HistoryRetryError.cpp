#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Services/HistoryRetryError.h>

namespace OrvoKeyboard {

QString HistoryRetryError::errorDescription() const {
    if (m_code == Code::failed)
        return m_message;
    return TessimarCore::LocalizedStrings::localized(QStringLiteral("error.helperNotResponding"));
}

} // namespace OrvoKeyboard

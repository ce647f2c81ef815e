#include <Shared/Support/JsonDecodingError.h>

#include <QCoreApplication>

namespace OrvoKeyboard {

QString JsonDecodingError::errorDescription() const {
    return QCoreApplication::translate("OrvoKeyboard", "Stored data could not be read.");
}

QString JsonDecodingError::technicalDescription() const {
    switch (m_code) {
    case Code::malformed:
        return QStringLiteral("json_malformed: ") + m_detail;
    case Code::missingKey:
        return QStringLiteral("json_missing_key: ") + m_detail;
    case Code::wrongType:
        return QStringLiteral("json_wrong_type: ") + m_detail;
    case Code::invalidValue:
        return QStringLiteral("json_invalid_value: ") + m_detail;
    }
    return m_detail;
}

} // namespace OrvoKeyboard

#include <CommonKit/UuidText.h>
#include <Shared/Database/HistoryMetadataMigrationError.h>

namespace OrvoKeyboard {

QString HistoryMetadataMigrationError::errorDescription() const {
    const QString record = CommonKit::uuidText(m_recordId);
    if (m_code == Code::alphaArtifactWriteFailed)
        return QStringLiteral("alphaArtifactWriteFailed(") + record + QLatin1Char(')');
    return QStringLiteral("unreadableLegacyBlob(fieldName: \"") + m_fieldName +
           QStringLiteral("\", recordId: ") + record + QLatin1Char(')');
}

} // namespace OrvoKeyboard

#pragma once

#include <CommonKit/Error.h>

#include <QString>
#include <QUuid>

namespace OrvoKeyboard {

// Why the history metadata minimisation could not finish a record.
class HistoryMetadataMigrationError : public CommonKit::Error {
public:
    enum class Code { alphaArtifactWriteFailed, unreadableLegacyBlob };

    static HistoryMetadataMigrationError alphaArtifactWriteFailed(const QUuid& recordId) {
        return HistoryMetadataMigrationError(Code::alphaArtifactWriteFailed, QString(), recordId);
    }
    static HistoryMetadataMigrationError unreadableLegacyBlob(const QString& fieldName,
                                                              const QUuid& recordId) {
        return HistoryMetadataMigrationError(Code::unreadableLegacyBlob, fieldName, recordId);
    }

    Code code() const { return m_code; }
    QString fieldName() const { return m_fieldName; }
    QUuid recordId() const { return m_recordId; }

    QString errorDescription() const override;

private:
    HistoryMetadataMigrationError(Code code, QString fieldName, QUuid recordId)
        : m_code(code)
        , m_fieldName(std::move(fieldName))
        , m_recordId(recordId) {}

    Code m_code;
    QString m_fieldName;
    QUuid m_recordId;
};

} // namespace OrvoKeyboard

#include <TessimarCore/Models/LocalizedStrings.h>

#include <QLocale>

#include <MainApp/Views/History/HistoryConfirmationDialog.h>

namespace OrvoKeyboard {

namespace {

QString confirmationText(const QString& key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

} // namespace

QString HistoryConfirmationDialog::name() const {
    switch (kind) {
    case Kind::none:
        return {};
    case Kind::clearAll:
        return QStringLiteral("clearAll");
    case Kind::clearRecordings:
        return QStringLiteral("clearRecordings");
    case Kind::deleteRecord:
        return QStringLiteral("deleteRecord");
    case Kind::deleteRecording:
        return QStringLiteral("deleteRecording");
    case Kind::retryFromRecording:
        return QStringLiteral("retryFromRecording");
    }
    return {};
}

QString HistoryConfirmationDialog::title() const {
    switch (kind) {
    case Kind::none:
        return {};
    case Kind::clearAll:
        return confirmationText(QStringLiteral("history.confirmClear"));
    case Kind::clearRecordings:
        return confirmationText(QStringLiteral("history.clearRecordings.confirmTitle"));
    case Kind::deleteRecord:
        return confirmationText(QStringLiteral("history.deleteRecord.confirmTitle"));
    case Kind::deleteRecording:
        return confirmationText(QStringLiteral("history.deleteRecording.confirmTitle"));
    case Kind::retryFromRecording:
        return confirmationText(QStringLiteral("history.retryFromRecording.confirmTitle"));
    }
    return {};
}

QString HistoryConfirmationDialog::message() const {
    switch (kind) {
    case Kind::none:
        return {};
    case Kind::clearAll:
        return confirmationText(QStringLiteral("history.cannotUndo"));
    case Kind::clearRecordings: {
        const QString records = QString::number(clearRecordingStats.records);
        if (clearRecordingStats.bytes < 1)
            return TessimarCore::LocalizedStrings::localizedCount(
                       QStringLiteral("history.clearRecordings.confirmMessageNoSize %lld"),
                       clearRecordingStats.records)
                .replace(QLatin1String("%lld"), records);
        const QString size =
            QLocale().formattedDataSize(clearRecordingStats.bytes, 1, QLocale::DataSizeSIFormat);
        return TessimarCore::LocalizedStrings::localizedCount(
                   QStringLiteral("history.clearRecordings.confirmMessage %lld %@"),
                   clearRecordingStats.records, {size})
            .replace(QLatin1String("%lld"), records);
    }
    case Kind::deleteRecord:
        return confirmationText(QStringLiteral("history.deleteRecord.confirmMessage"));
    case Kind::deleteRecording:
        return confirmationText(QStringLiteral("history.deleteRecording.confirmMessage"));
    case Kind::retryFromRecording:
        return confirmationText(QStringLiteral("history.retryFromRecording.confirmMessage"));
    }
    return {};
}

QString HistoryConfirmationDialog::confirmTitle() const {
    switch (kind) {
    case Kind::none:
        return {};
    case Kind::clearAll:
        return confirmationText(QStringLiteral("common.clear"));
    case Kind::clearRecordings:
        return confirmationText(QStringLiteral("history.clearRecordings"));
    case Kind::deleteRecord:
        return confirmationText(QStringLiteral("action.delete"));
    case Kind::deleteRecording:
        return confirmationText(QStringLiteral("history.deleteRecording"));
    case Kind::retryFromRecording:
        return confirmationText(QStringLiteral("action.retry"));
    }
    return {};
}

} // namespace OrvoKeyboard

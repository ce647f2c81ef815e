#include <TessimarCore/Models/LocalizedStrings.h>

#include <QLocale>

#include <MainApp/Views/History/HistoryConfirmationDialog.h>

namespace OrvoKeyboard {

namespace {

QString localized(const QString& key, const QStringList& arguments = {}) {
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
        return localized(QStringLiteral("history.confirmClear"));
    case Kind::clearRecordings:
        return localized(QStringLiteral("history.clearRecordings.confirmTitle"));
    case Kind::deleteRecord:
        return localized(QStringLiteral("history.deleteRecord.confirmTitle"));
    case Kind::deleteRecording:
        return localized(QStringLiteral("history.deleteRecording.confirmTitle"));
    case Kind::retryFromRecording:
        return localized(QStringLiteral("history.retryFromRecording.confirmTitle"));
    }
    return {};
}

QString HistoryConfirmationDialog::message() const {
    switch (kind) {
    case Kind::none:
        return {};
    case Kind::clearAll:
        return localized(QStringLiteral("history.cannotUndo"));
    case Kind::clearRecordings: {
        const QString records = QString::number(clearRecordingStats.records);
        if (clearRecordingStats.bytes < 1)
            return localized(QStringLiteral("history.clearRecordings.confirmMessageNoSize %lld"))
                .replace(QLatin1String("%lld"), records);
        const QString size =
            QLocale().formattedDataSize(clearRecordingStats.bytes, 1, QLocale::DataSizeSIFormat);
        return localized(QStringLiteral("history.clearRecordings.confirmMessage %lld %@"), {size})
            .replace(QLatin1String("%lld"), records);
    }
    case Kind::deleteRecord:
        return localized(QStringLiteral("history.deleteRecord.confirmMessage"));
    case Kind::deleteRecording:
        return localized(QStringLiteral("history.deleteRecording.confirmMessage"));
    case Kind::retryFromRecording:
        return localized(QStringLiteral("history.retryFromRecording.confirmMessage"));
    }
    return {};
}

QString HistoryConfirmationDialog::confirmTitle() const {
    switch (kind) {
    case Kind::none:
        return {};
    case Kind::clearAll:
        return localized(QStringLiteral("common.clear"));
    case Kind::clearRecordings:
        return localized(QStringLiteral("history.clearRecordings"));
    case Kind::deleteRecord:
        return localized(QStringLiteral("action.delete"));
    case Kind::deleteRecording:
        return localized(QStringLiteral("history.deleteRecording"));
    case Kind::retryFromRecording:
        return localized(QStringLiteral("action.retry"));
    }
    return {};
}

} // namespace OrvoKeyboard

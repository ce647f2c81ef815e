#include <CommonKit/WorkerThread.h>
#include <Shared/Dictionary/DictionaryImportFileError.h>
#include <Shared/Dictionary/DictionaryImportFileLoader.h>

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QThreadPool>

namespace OrvoKeyboard::DictionaryImportFileLoader {

using Code = DictionaryImportFileError::Code;

QStringList nameFilters() {
    const QMimeType plainText = QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain"));
    QStringList filters;
    if (plainText.isValid() && !plainText.filterString().isEmpty())
        filters.append(plainText.filterString());
    filters.append(QStringLiteral("Text (*.txt)"));
    filters.append(QStringLiteral("CSV (*.csv)"));
    return filters;
}

DictionaryImportLoadedFile loadImportFileNow(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        throw DictionaryImportFileError(Code::readFailed, QStringLiteral("no such file"));
    if (info.size() > maximumFileSize)
        throw DictionaryImportFileError(Code::tooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DictionaryImportFileError(Code::readFailed, file.errorString());
    // One byte past the limit tells a file that grew since its size was read (or reports none, as a
    // pipe does) from one that is exactly at it.
    const QByteArray bytes = file.read(maximumFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw DictionaryImportFileError(Code::readFailed, file.errorString());
    if (bytes.size() > maximumFileSize)
        throw DictionaryImportFileError(Code::tooLarge);
    // Stateless, so that a sequence cut off at the end counts as invalid too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString contents = decoder.decode(bytes);
    if (decoder.hasError())
        throw DictionaryImportFileError(Code::unreadable);
    const DictionaryImportSourceKind kind =
        info.suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0
            ? DictionaryImportSourceKind::csv
            : DictionaryImportSourceKind::text;
    return {std::move(contents), info.fileName(), kind};
}

QCoro::Task<DictionaryImportLoadedFile> loadImportFile(QString path) {
    co_return co_await CommonKit::onWorkerThread(
        *QThreadPool::globalInstance(), [path = std::move(path)] { return loadImportFileNow(path); });
}

} // namespace OrvoKeyboard::DictionaryImportFileLoader

#include <CommonKit/LogKit.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Services/KeyboardSession/DurableFile.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoTelemetryQueueFile.h>

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory orvoEchoTelemetryQueueFileLog{QStringLiteral("OrvoEchoTelemetryStore")};

using Envelope = OrvoEchoTelemetryEnvelope;
using Kind = OrvoEchoTelemetryQueueFile::ReadResult::Kind;

} // namespace

OrvoEchoTelemetryQueueFile::OrvoEchoTelemetryQueueFile(QString dataPath, QString lockPath)
    : m_dataPath(std::move(dataPath))
    , m_lockPath(std::move(lockPath)) {}

OrvoEchoTelemetryQueueFile::ReadResult OrvoEchoTelemetryQueueFile::read() const {
    int fd;
    do {
        fd = ::open(QFile::encodeName(m_dataPath).constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT)
            return {Kind::missing, std::nullopt};
        CommonKit::logWarning(QStringLiteral("Orvo Echo telemetry read failed"),
                              orvoEchoTelemetryQueueFileLog);
        return {Kind::corrupt, std::nullopt};
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    // One byte past the limit tells an oversized file without loading it whole.
    QByteArray bytes(Envelope::maximumEncodedSize + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            CommonKit::logWarning(QStringLiteral("Orvo Echo telemetry read failed"),
                                  orvoEchoTelemetryQueueFileLog);
            return {Kind::corrupt, std::nullopt};
        }
        if (count == 0)
            break;
        filled += count;
    }
    bytes.truncate(filled);
    if (bytes.size() > Envelope::maximumEncodedSize)
        return {Kind::corrupt, std::nullopt};
    std::optional<Envelope> envelope = decodeRecord<Envelope>(bytes);
    if (!envelope)
        return {Kind::corrupt, std::nullopt};
    return {Kind::envelope, std::move(envelope)};
}

bool OrvoEchoTelemetryQueueFile::write(const Envelope& envelope) const {
    const std::optional<QByteArray> encoded = encodeRecord(envelope);
    if (!encoded) {
        CommonKit::logWarning(QStringLiteral("Orvo Echo telemetry write failed"),
                              orvoEchoTelemetryQueueFileLog);
        return false;
    }
    if (encoded->size() > Envelope::maximumEncodedSize)
        return false;
    try {
        DurableFile::atomicDurableWrite(*encoded, m_dataPath);
        return true;
    } catch (const std::exception&) {
        CommonKit::logWarning(QStringLiteral("Orvo Echo telemetry write failed"),
                              orvoEchoTelemetryQueueFileLog);
        return false;
    }
}

} // namespace TessimarCore

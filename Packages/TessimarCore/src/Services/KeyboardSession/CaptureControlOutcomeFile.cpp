#include <CommonKit/LogKit.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeFile.h>

#include <QFileInfo>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory captureControlOutcomeFileLog{QStringLiteral("CaptureControlPersistence")};

using FailureCode = CaptureControlOutcomeFile::Failure::Code;

QString markerPathFor(const QString& statePath) {
    const QFileInfo state(statePath);
    const QString name = state.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return state.path() + QLatin1Char('/') + stem + QStringLiteral(".initialized");
}

bool exists(const QString& path) {
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

int codeOf(const std::exception& error) {
    const auto* component = dynamic_cast<const CommonKit::Error*>(&error);
    return component ? component->errorCode() : 0;
}

} // namespace

const QByteArray CaptureControlOutcomeFile::markerData = QByteArrayLiteral("capture-control-outcome-v1\n");

QString CaptureControlOutcomeFile::Failure::name() const {
    switch (m_code) {
    case FailureCode::stateMissingAfterInitialization:
        return QStringLiteral("stateMissingAfterInitialization");
    case FailureCode::stateReadFailed:
        return QStringLiteral("stateReadFailed");
    case FailureCode::stateDecodeFailed:
        return QStringLiteral("stateDecodeFailed");
    case FailureCode::stateValidationFailed:
        return QStringLiteral("stateValidationFailed");
    case FailureCode::stateWriteFailed:
        return QStringLiteral("stateWriteFailed");
    case FailureCode::stateVerificationFailed:
        return QStringLiteral("stateVerificationFailed");
    case FailureCode::markerWriteFailed:
        return QStringLiteral("markerWriteFailed");
    case FailureCode::markerVerificationFailed:
        break;
    }
    return QStringLiteral("markerVerificationFailed");
}

CaptureControlOutcomeFile::SystemCalls CaptureControlOutcomeFile::SystemCalls::live() {
    return {&DurableFile::readBoundedRegularFile, &DurableFile::atomicDurableWrite,
            &DurableFile::applyOptionalFileMetadata};
}

CaptureControlOutcomeFile::CaptureControlOutcomeFile(QString stateURL, SystemCalls systemCalls,
                                                     WriteFault writeFault)
    : m_stateURL(std::move(stateURL))
    , m_markerURL(markerPathFor(m_stateURL))
    , m_systemCalls(std::move(systemCalls))
    , m_writeFault(std::move(writeFault)) {}

CaptureControlOutcomeDocument CaptureControlOutcomeFile::loadVerifiedState() const {
    const std::optional<QByteArray> bytes =
        m_systemCalls.readBoundedRegularFile(m_stateURL, maximumStateSize);
    if (!bytes)
        throw Failure(FailureCode::stateReadFailed);
    const std::optional<CaptureControlOutcomeDocument> document =
        decodeRecord<CaptureControlOutcomeDocument>(*bytes);
    if (!document)
        throw Failure(FailureCode::stateDecodeFailed);
    if (!document->isValid())
        throw Failure(FailureCode::stateValidationFailed);
    return *document;
}

void CaptureControlOutcomeFile::verifyMarker() const {
    const std::optional<QByteArray> bytes =
        m_systemCalls.readBoundedRegularFile(m_markerURL, maximumMarkerSize);
    if (!bytes || *bytes != markerData)
        throw Failure(FailureCode::markerVerificationFailed);
}

void CaptureControlOutcomeFile::persistAndVerifyMarker() {
    m_markerMetadataConfirmed = false;
    try {
        m_systemCalls.atomicDurableWrite(markerData, m_markerURL, m_writeFault);
    } catch (const std::exception& error) {
        logPersistenceFailure(error, QStringLiteral("marker"), std::nullopt);
        throw Failure(FailureCode::markerWriteFailed);
    }
    m_markerMetadataConfirmed = applyOptionalMetadata(m_markerURL, QStringLiteral("marker"));
    try {
        verifyMarker();
    } catch (const Failure& failure) {
        logPersistenceFailure(failure, QStringLiteral("marker"), IOStage::verify);
        throw;
    }
}

bool CaptureControlOutcomeFile::applyOptionalMetadata(const QString& path, const QString& artifact) {
    const int code = m_systemCalls.applyOptionalFileMetadata(path);
    if (code == 0)
        return true;
    CommonKit::logWarning(QStringLiteral("event=captureControlOptionalMetadataFailed artifact=%1 "
                                         "stage=optional_metadata code=%2")
                              .arg(artifact)
                              .arg(code),
                          captureControlOutcomeFileLog);
    return false;
}

void CaptureControlOutcomeFile::logPersistenceFailure(const std::exception& error, const QString& artifact,
                                                      std::optional<IOStage> stage) {
    QString stageText;
    int code = codeOf(error);
    if (stage) {
        stageText = DurableFile::rawValue(*stage);
    } else if (const auto* failure = dynamic_cast<const IOFailure*>(&error)) {
        stageText = DurableFile::rawValue(failure->stage());
    } else if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
        stageText = failure->name();
        code = 0;
    } else {
        stageText = QStringLiteral("injected_or_unknown");
    }
    CommonKit::logError(QStringLiteral("event=captureControlPersistenceFailed artifact=%1 stage=%2 code=%3")
                            .arg(artifact, stageText)
                            .arg(code),
                        captureControlOutcomeFileLog);
}

void CaptureControlOutcomeFile::persist(const CaptureControlOutcomeDocument& document) {
    if (!document.isValid())
        throw Failure(FailureCode::stateValidationFailed);
    const std::optional<QByteArray> bytes = encodeRecord(document);
    if (!bytes || bytes->size() > maximumStateSize)
        throw Failure(FailureCode::stateWriteFailed);
    m_stateMetadataConfirmed = false;
    try {
        m_systemCalls.atomicDurableWrite(*bytes, m_stateURL, m_writeFault);
    } catch (const std::exception& error) {
        logPersistenceFailure(error, QStringLiteral("state"), std::nullopt);
        throw Failure(FailureCode::stateWriteFailed);
    }
    m_stateMetadataConfirmed = applyOptionalMetadata(m_stateURL, QStringLiteral("state"));
    try {
        if (m_writeFault)
            m_writeFault(WriteStage::beforeVerificationRead);
        if (loadVerifiedState() != document)
            throw Failure(FailureCode::stateVerificationFailed);
    } catch (const std::exception& error) {
        logPersistenceFailure(error, QStringLiteral("state"), IOStage::verify);
        throw Failure(FailureCode::stateVerificationFailed);
    }
}

CaptureControlOutcomeFile::LoadResult CaptureControlOutcomeFile::loadOrInitialize() {
    const bool stateExists = exists(m_stateURL);
    const bool markerExists = exists(m_markerURL);
    if (stateExists) {
        CaptureControlOutcomeDocument document = loadVerifiedState();
        if (!m_stateMetadataConfirmed)
            m_stateMetadataConfirmed = applyOptionalMetadata(m_stateURL, QStringLiteral("state"));
        if (markerExists) {
            verifyMarker();
            if (!m_markerMetadataConfirmed)
                m_markerMetadataConfirmed = applyOptionalMetadata(m_markerURL, QStringLiteral("marker"));
        } else {
            persistAndVerifyMarker();
        }
        return {std::move(document), false};
    }
    if (markerExists)
        throw Failure(FailureCode::stateMissingAfterInitialization);
    persist(CaptureControlOutcomeDocument::empty());
    persistAndVerifyMarker();
    return {CaptureControlOutcomeDocument::empty(), true};
}

CaptureControlOutcomeDocument CaptureControlOutcomeFile::loadReadOnlySnapshot() const {
    const bool stateExists = exists(m_stateURL);
    const bool markerExists = exists(m_markerURL);
    if (stateExists && markerExists) {
        verifyMarker();
        return loadVerifiedState();
    }
    if (stateExists)
        throw Failure(FailureCode::markerVerificationFailed);
    if (markerExists)
        throw Failure(FailureCode::stateMissingAfterInitialization);
    return CaptureControlOutcomeDocument::empty();
}

CaptureControlOutcomeFile::MissingStateRecoveryResult
CaptureControlOutcomeFile::recoverMissingStateAfterInitialization() {
    if (exists(m_stateURL) || !exists(m_markerURL))
        return MissingStateRecoveryResult::notNeeded;
    verifyMarker();
    if (!m_markerMetadataConfirmed)
        m_markerMetadataConfirmed = applyOptionalMetadata(m_markerURL, QStringLiteral("marker"));
    persist(CaptureControlOutcomeDocument::empty());
    return MissingStateRecoveryResult::recovered;
}

} // namespace TessimarCore

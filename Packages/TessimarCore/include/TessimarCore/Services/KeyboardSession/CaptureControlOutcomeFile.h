#pragma once

#include <CommonKit/Error.h>
#include <TessimarCore/Models/KeyboardSession/CaptureControlOutcomeDocument.h>
#include <TessimarCore/Services/KeyboardSession/DurableFile.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace TessimarCore {

// Keeps the capture-control outcome document durable: a state file replaced only by an atomic, fsynced
// write followed by a verification read, and beside it a marker file that says the folder was initialised.
// The pair tells never initialised (neither), normal (both) and state lost after initialisation (marker
// only) apart, so a lost document is never taken for a fresh one; only the store's cold-launch recovery
// repairs the last.
//
// Not safe for simultaneous use: every operation that can write runs under the store's capture-control
// lock. loadReadOnlySnapshot() writes nothing and serves the lock-free observers.
class CaptureControlOutcomeFile {
public:
    using WriteStage = DurableFile::WriteStage;
    using IOStage = DurableFile::IOStage;
    using IOFailure = DurableFile::IOFailure;
    using WriteFault = DurableFile::WriteFault;

    // Cases in order (errorCode() is the position), named by their case names in logs.
    class Failure final : public CommonKit::Error {
    public:
        enum class Code {
            stateMissingAfterInitialization,
            stateReadFailed,
            stateDecodeFailed,
            stateValidationFailed,
            stateWriteFailed,
            stateVerificationFailed,
            markerWriteFailed,
            markerVerificationFailed,
        };
        explicit Failure(Code code)
            : m_code(code) {}
        Code code() const { return m_code; }
        int errorCode() const override { return int(m_code); }
        QString name() const;
        QString errorDescription() const override { return name(); }

    private:
        Code m_code;
    };

    // The file-system operations used (replaced in tests).
    struct SystemCalls {
        std::function<std::optional<QByteArray>(const QString& path, qint64 maximumSize)>
            readBoundedRegularFile;
        std::function<void(const QByteArray& bytes, const QString& path, const WriteFault& fault)>
            atomicDurableWrite;
        std::function<int(const QString& path)> applyOptionalFileMetadata;

        static SystemCalls live();
    };

    struct LoadResult {
        CaptureControlOutcomeDocument document;
        bool didInitialize = false; // neither file existed and both were just created
    };
    enum class MissingStateRecoveryResult { notNeeded, recovered };

    static constexpr qint64 maximumStateSize = 8 * 1024 * 1024;
    static constexpr qint64 maximumMarkerSize = 128;
    // "capture-control-outcome-v1\n"
    static const QByteArray markerData;

    // Touches no file. The marker sits beside the state file, its last extension replaced by "initialized".
    CaptureControlOutcomeFile(QString stateURL, SystemCalls systemCalls = SystemCalls::live(),
                              WriteFault writeFault = {});

    QString stateURL() const { return m_stateURL; }
    QString markerURL() const { return m_markerURL; }

    // Each throws Failure.
    LoadResult loadOrInitialize();
    CaptureControlOutcomeDocument loadReadOnlySnapshot() const;
    void persist(const CaptureControlOutcomeDocument& document);
    MissingStateRecoveryResult recoverMissingStateAfterInitialization();

private:
    CaptureControlOutcomeDocument loadVerifiedState() const;
    void verifyMarker() const;
    void persistAndVerifyMarker();
    bool applyOptionalMetadata(const QString& path, const QString& artifact);
    static void logPersistenceFailure(const std::exception& error, const QString& artifact,
                                      std::optional<IOStage> stage);

    const QString m_stateURL;
    const QString m_markerURL;
    const SystemCalls m_systemCalls;
    const WriteFault m_writeFault;
    bool m_stateMetadataConfirmed = false;
    bool m_markerMetadataConfirmed = false;
};

} // namespace TessimarCore

#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>
#include <Shared/Models/DictationContext.h>
#include <Shared/Models/ProcessingMeta.h>
#include <TessimarCore/Models/CaptureUsageContext.h>
#include <TessimarCore/Services/History/AudioFileInfo.h>

#include <QDateTime>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace OrvoKeyboard {
struct TranscriptionRecord;
} // namespace OrvoKeyboard

namespace TessimarCore {
class LLMTranscriptionService;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

class DictationSession;

// What a dictation's history record and its analytics say about it, read from the session's current
// dictation and its transcription service: the processing metadata of a record with text or of one without,
// the failure and completion events, an error record's fields and the crash report of a transcription that
// threw. Main thread.
class DictationReport {
public:
    // The program's version for a record; none when unknown.
    static std::optional<QString> metaAppVersion();
    static void fillApplication(OrvoKeyboard::TranscriptionRecord& record,
                                const std::optional<OrvoKeyboard::DictationContext>& context);
    // The metadata of a dictation that produced text.
    static OrvoKeyboard::ProcessingMeta dictationMeta(const DictationSession& session,
                                                      const QDateTime& completedAt);
    // The metadata of an attempt without usable text.
    static OrvoKeyboard::ProcessingMeta errorRecordMeta(const DictationSession& session);
    static QString analyticsASRProvider(const TessimarCore::LLMTranscriptionService& service);
    // "voice_capture_failed" with the properties both failure stages share.
    static AnalyticsKit::AnalyticsEvent failureEvent(const DictationSession& session,
                                                     const QString& errorType, const QString& errorStage,
                                                     const std::optional<QString>& errorDetail);
    static AnalyticsKit::AnalyticsEvent
    completionEvent(const DictationSession& session, const OrvoKeyboard::ProcessingMeta& meta,
                    qint64 wordCount, const std::optional<TessimarCore::CaptureUsageContext>& usageContext);
    // An error record of the session's attempt keeping `file`, before its encrypted fields.
    static std::shared_ptr<OrvoKeyboard::TranscriptionRecord>
    newErrorRecord(const DictationSession& session, const QString& reason,
                   const TessimarCore::AudioFileInfo& file);
    // The empty transcript, the diagnostics and the recording's name and type, encrypted. Throws when
    // encryption or encoding fails.
    static void storeErrorRecordFields(OrvoKeyboard::TranscriptionRecord& record,
                                       const DictationSession& session,
                                       const TessimarCore::AudioFileInfo& file,
                                       const std::optional<QString>& fileType);
    // The crash report of a transcription that threw, tagged with its recogniser and fallback.
    static void captureErrorRecordReport(const std::exception_ptr& error, const QString& errorType,
                                         const TessimarCore::LLMTranscriptionService& service);
};

} // namespace OrvoKeyboardHelper

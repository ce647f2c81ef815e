#pragma once

#include <TessimarCore/Models/TranslationLanguage.h>

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>

#include <Dictation/DictationStep.h>
#include <exception>
#include <optional>

namespace OrvoKeyboardHelper {

// The refinement of a dictation's transcript: the server's result when it may stand for this one, else a
// request to the refine service, each checked against the dictation's mode, translation and voice edit.
// The transcript comes in as a parameter and the refined text goes out as the outcome; a result that comes
// back once its dictation is gone is stale. Main thread.
class DictationRefinement final : public DictationStep {
public:
    // How a refinement ended; `text` only for `refined`.
    struct RefineOutcome {
        enum class Kind { refined, failed, alreadyInFlight, stale, emptyTranscript };
        Kind kind = Kind::failed;
        QString text;
        static RefineOutcome refined(QString text) { return {Kind::refined, std::move(text)}; }
        friend bool operator==(const RefineOutcome&, const RefineOutcome&) = default;
    };

    explicit DictationRefinement(DictationSession& session);

    // The language-variant choices a dictation request carries; none for edits and real translations.
    static std::optional<QMap<QString, QString>>
    languageVariantPreferencePayload(bool isEdit,
                                     const TessimarCore::TranslationLanguage& translationLanguage);
    // The translation target the user chose; the smart default when unset, unknown or automatic.
    static TessimarCore::TranslationLanguage targetTranslationLanguage();

    QCoro::Task<RefineOutcome> refineText(QString transcript);
    // A refinement of `dictation` may still deliver: the dictation current, the machine finishing or
    // retrying, or timed out waiting for it.
    bool canAcceptRefineSuccess(const QPointer<Dictation>& dictation) const;
    // The failure's message, popup action, report in the dictation and crash report.
    void applyRefineFailureEffects(const std::exception_ptr& error);

    // The model, duration and failure key of the last refinement.
    const std::optional<QString>& lastRefineModel() const { return m_lastRefineModel; }
    void setLastRefineModel(std::optional<QString> value) { m_lastRefineModel = std::move(value); }
    double lastRefineDuration() const { return m_lastRefineDuration; }
    void setLastRefineDuration(double value) { m_lastRefineDuration = value; }
    const std::optional<QString>& lastRefineErrorReasonKey() const { return m_lastRefineErrorReasonKey; }
    void setLastRefineErrorReasonKey(std::optional<QString> value) {
        m_lastRefineErrorReasonKey = std::move(value);
    }

private:
    std::optional<QString> m_lastRefineModel;
    double m_lastRefineDuration = 0;
    std::optional<QString> m_lastRefineErrorReasonKey;
};

} // namespace OrvoKeyboardHelper

#pragma once

#include <TessimarCore/Models/DangerousCommandCheck.h>
#include <TessimarCore/Models/RefineValidationResult.h>

#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

namespace TessimarCore {

// The style a dictation's raw transcript is refined in, with the checks that decide whether a refined
// text may replace the raw one. Stored and sent as its raw value ("Direct").
class OutputMode {
public:
    enum Value {
        prompt, // AI prompts, structured
        direct, // minimal editing
        chat,   // casual messaging
        bash,   // shell commands
    };

    static constexpr Value defaultMode = direct;
    // The length allowance of a translation; other refinements get ratio 1.5 and buffer 20.
    static constexpr double translationRefineMaxRatio = 8.0;
    static constexpr qint64 translationRefineBuffer = 50;

    constexpr OutputMode(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<OutputMode, 4>& allCases();
    static std::optional<OutputMode> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    QString displayName() const { return rawValue(); }
    // The form service requests carry: the raw value in lower case.
    QString apiValue() const { return rawValue().toLower(); }
    QString icon() const;
    QString description() const;

    QJsonValue toJson() const { return rawValue(); }
    // Throws CommonKit::DecodingError for anything but one of the four raw values.
    static OutputMode fromJson(const QJsonValue& json);

    // The text to insert for a completed refinement. A refinement that trims to nothing gives the empty
    // text; otherwise a rejected one throws RefineValidationError (emptyRefine or tooLong).
    QString validateCompletedRefinement(const QString& raw, const QString& refined, bool isTranslation) const;
    // The check with an explicit allowance; a short text always loses its final full stop here.
    RefineValidationResult validateRefinementWithStatus(const QString& raw, const QString& refined,
                                                        double maxRatio, qint64 buffer) const;
    QString validateRefinement(const QString& raw, const QString& refined, double maxRatio,
                               qint64 buffer) const;
    QString validateRefinement(const QString& raw, const QString& refined, bool isTranslation) const;

    // A voice edit whose refinement came back empty leaves the selection as it was.
    static QString completedVoiceEditOutput(const QString& selectedText, const QString& refined);
    // Line ends normalised to line feeds, trailing whitespace removed from every line.
    static QString strippingTrailingLineWhitespace(const QString& text);
    static DangerousCommandCheck isDangerousCommand(const QString& command);

private:
    RefineValidationResult validate(const QString& raw, const QString& refined, double maxRatio,
                                    qint64 buffer, bool keepsFinalStop) const;

    Value m_value;
};

} // namespace TessimarCore

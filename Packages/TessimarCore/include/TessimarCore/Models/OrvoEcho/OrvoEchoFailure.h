#pragma once

#include <TessimarCore/Models/OrvoEcho/OrvoEchoFailureCategory.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoRetryKind.h>

#include <QString>

#include <optional>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// A failed assistant turn in a form that may be shown and logged. Fixed once built; the code only ever
// holds a code that passed validatedSafeCode(). Reading is lenient: an unknown category is `unknown`, an
// unknown or missing retry kind `noRetry`, an invalid code none; only a missing category fails.
class OrvoEchoFailure {
public:
    OrvoEchoFailure(OrvoEchoFailureCategory category, const std::optional<QString>& safeCode,
                    OrvoEchoRetryKind retryKind);

    OrvoEchoFailureCategory category() const { return m_category; }
    std::optional<QString> safeCode() const { return m_safeCode; }
    OrvoEchoRetryKind retryKind() const { return m_retryKind; }

    // 1 to 96 ASCII letters, digits, "_" and "-", given back in lower case; nothing otherwise.
    static std::optional<QString> validatedSafeCode(const std::optional<QString>& code);

    void write(RecordJsonWriter& writer) const;
    static OrvoEchoFailure read(const RecordJsonReader& reader);

    friend bool operator==(const OrvoEchoFailure&, const OrvoEchoFailure&) = default;

private:
    OrvoEchoFailureCategory m_category;
    std::optional<QString> m_safeCode;
    OrvoEchoRetryKind m_retryKind;
};

} // namespace TessimarCore

#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoFailure.h>

namespace TessimarCore {
namespace {

constexpr qsizetype maximumCodeBytes = 96;

bool isCodeCharacter(char32_t scalar) {
    return (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z') ||
           (scalar >= U'0' && scalar <= U'9') || scalar == U'_' || scalar == U'-';
}

} // namespace

OrvoEchoFailure::OrvoEchoFailure(OrvoEchoFailureCategory category, const std::optional<QString>& safeCode,
                                 OrvoEchoRetryKind retryKind)
    : m_category(category)
    , m_safeCode(validatedSafeCode(safeCode))
    , m_retryKind(retryKind) {}

std::optional<QString> OrvoEchoFailure::validatedSafeCode(const std::optional<QString>& code) {
    if (!code || code->isEmpty() || code->toUtf8().size() > maximumCodeBytes)
        return std::nullopt;
    for (const char32_t scalar : code->toUcs4()) {
        if (!isCodeCharacter(scalar))
            return std::nullopt;
    }
    return code->toLower();
}

void OrvoEchoFailure::write(RecordJsonWriter& writer) const {
    writer.string("category", rawValue(m_category))
        .optionalString("safeCode", m_safeCode)
        .string("retryKind", rawValue(m_retryKind));
}

OrvoEchoFailure OrvoEchoFailure::read(const RecordJsonReader& reader) {
    const OrvoEchoFailureCategory category = orvoEchoFailureCategoryFromRawValue(reader.string("category"))
                                                 .value_or(OrvoEchoFailureCategory::unknown);
    const std::optional<QString> retryKind = reader.optionalString("retryKind");
    return {category, reader.optionalString("safeCode"),
            retryKind ? orvoEchoRetryKindFromRawValue(*retryKind).value_or(OrvoEchoRetryKind::noRetry)
                      : OrvoEchoRetryKind::noRetry};
}

} // namespace TessimarCore

#include "RawValues.h"

#include <CommonLLM/CitationFormat.h>

namespace CommonLLM {

const std::array<CitationFormat, 2>& CitationFormat::allCases() {
    static const std::array<CitationFormat, 2> cases{number, refNumber};
    return cases;
}

std::optional<CitationFormat> CitationFormat::fromRawValue(const QString& rawValue) {
    return caseWithRawValue<CitationFormat>(rawValue);
}

QString CitationFormat::rawValue() const {
    if (m_value == number)
        return QStringLiteral("[<number>]");
    return QStringLiteral("[ref_<number>]");
}

} // namespace CommonLLM

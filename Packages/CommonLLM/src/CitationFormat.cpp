#include <CommonLLM/CitationFormat.h>

namespace CommonLLM {

const std::array<CitationFormat, 2>& CitationFormat::allCases() {
    static const std::array<CitationFormat, 2> cases{number, refNumber};
    return cases;
}

std::optional<CitationFormat> CitationFormat::fromRawValue(const QString& rawValue) {
    for (const CitationFormat value : allCases()) {
        if (value.rawValue() == rawValue)
            return value;
    }
    return std::nullopt;
}

QString CitationFormat::rawValue() const {
    if (m_value == number)
        return QStringLiteral("[<number>]");
    return QStringLiteral("[ref_<number>]");
}

} // namespace CommonLLM

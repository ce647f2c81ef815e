#include "RawValues.h"

#include <CommonLLM/ContentType.h>

namespace CommonLLM {

const std::array<ContentType, 5>& ContentType::allCases() {
    static const std::array<ContentType, 5> cases{text, image, audio, video, file};
    return cases;
}

std::optional<ContentType> ContentType::fromRawValue(const QString& rawValue) {
    return caseWithRawValue<ContentType>(rawValue);
}

QString ContentType::rawValue() const {
    switch (m_value) {
    case text:
        return QStringLiteral("text");
    case image:
        return QStringLiteral("image");
    case audio:
        return QStringLiteral("audio");
    case video:
        return QStringLiteral("video");
    case file:
        break;
    }
    return QStringLiteral("file");
}

} // namespace CommonLLM

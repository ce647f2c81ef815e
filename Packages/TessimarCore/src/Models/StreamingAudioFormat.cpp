#include <TessimarCore/Models/StreamingAudioFormat.h>

namespace TessimarCore {

std::optional<StreamingAudioFormat> StreamingAudioFormat::fromRawValue(const QString& rawValue) {
    for (const Value value : allCases()) {
        if (StreamingAudioFormat(value).rawValue() == rawValue)
            return StreamingAudioFormat(value);
    }
    return std::nullopt;
}

QString StreamingAudioFormat::rawValue() const {
    return m_value == pcm ? QStringLiteral("pcm") : QStringLiteral("ogg_opus");
}

} // namespace TessimarCore

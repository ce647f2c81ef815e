#pragma once

#include <QString>

#include <optional>

namespace CommonAuth {

// The encoding of audio sent inline in a provider-specific request.
enum class ASRAudioFormat { wav, mp3, oggOpus };

QString asrAudioFormatRawValue(ASRAudioFormat format);
std::optional<ASRAudioFormat> asrAudioFormatFromRawValue(const QString& rawValue);

} // namespace CommonAuth

#pragma once

#include <QString>

#include <array>
#include <optional>

namespace TessimarCore {

// The audio encoding of the streaming speech wire protocol, sent as its raw value.
class StreamingAudioFormat {
public:
    enum Value { oggOpus, pcm };

    constexpr StreamingAudioFormat(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static constexpr std::array<Value, 2> allCases() { return {oggOpus, pcm}; }
    // Nothing for any text other than "ogg_opus" and "pcm".
    static std::optional<StreamingAudioFormat> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    bool requiresOggEncoding() const { return m_value == oggOpus; }

private:
    Value m_value;
};

} // namespace TessimarCore

#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// The input level shared between the keyboard's processes without the defaults suite: "audio_level.bin" in
// the group container, exactly one native-endian float, mapped shared by every process that uses the store.
// One aligned store per write and one aligned load per read; no lock, no flush, no range check.
class AudioLevelChannel {
public:
    static constexpr const char* fileName = "audio_level.bin";

    // Maps the file (created 0600, set to 4 bytes, content kept); logs a warning and stays unmapped when
    // there is no container or the file cannot be opened, sized or mapped.
    explicit AudioLevelChannel(const std::optional<QString>& container);
    ~AudioLevelChannel();
    AudioLevelChannel(const AudioLevelChannel&) = delete;
    AudioLevelChannel& operator=(const AudioLevelChannel&) = delete;

    // Nothing when unmapped.
    void write(float level);
    std::optional<float> read() const;

private:
    float* m_level = nullptr;
    int m_fd = -1;
};

} // namespace TessimarCore

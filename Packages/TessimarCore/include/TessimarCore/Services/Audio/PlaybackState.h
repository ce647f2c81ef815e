#pragma once

#include <QString>

namespace TessimarCore {

// What the history player is doing, and with which recording (empty when idle).
struct PlaybackState {
    enum class Kind { idle, loading, playing, paused };

    Kind kind = Kind::idle;
    QString filename;

    static PlaybackState idle() { return {}; }
    static PlaybackState loading(QString filename) { return {Kind::loading, std::move(filename)}; }
    static PlaybackState playing(QString filename) { return {Kind::playing, std::move(filename)}; }
    static PlaybackState paused(QString filename) { return {Kind::paused, std::move(filename)}; }

    friend bool operator==(const PlaybackState&, const PlaybackState&) = default;
};

} // namespace TessimarCore

#pragma once

#include <QString>

namespace TessimarCore {

// A stored recording as a save returns it: its file name inside the recordings folder, its duration
// (0 to 599000 ms) and its size in bytes.
struct AudioFileInfo {
    QString filename;
    qint64 durationMS = 0;
    qint64 fileSize = 0;

    friend bool operator==(const AudioFileInfo&, const AudioFileInfo&) = default;
};

} // namespace TessimarCore

#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace TessimarCore {

// One audio message of the send loop, ready to go on the wire.
struct PendingAudioMessage {
    QByteArray data;            // Ogg pages or raw PCM
    qint64 pcmBytes = 0;        // captured PCM behind it; 0 for the Ogg header and end of stream
    qint64 encodedOggBytes = 0; // 0 in a PCM session
};

} // namespace TessimarCore

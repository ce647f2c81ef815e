#pragma once

#include <QDateTime>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// The keyboard's request that the recording host stop ("background.stop.request"). The store only asks
// whether the key holds a value; the time is carried for the reader.
struct StopRequest {
    QDateTime timestamp;

    void write(RecordJsonWriter& writer) const;
    static StopRequest read(const RecordJsonReader& reader);

    friend bool operator==(const StopRequest&, const StopRequest&) = default;
};

} // namespace TessimarCore

#pragma once

#include <QString>

namespace TestSupport {

// The permission bits of the file or folder itself (a link is not followed), in octal as ls and chmod
// write them ("600"); empty when there is nothing at the path.
QString fileMode(const QString& path);

} // namespace TestSupport

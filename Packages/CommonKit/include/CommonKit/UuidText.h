#pragma once

#include <QString>
#include <QUuid>

namespace CommonKit {

// A UUID as saved records, wire fields and logs write it: upper-case hex with dashes, no braces
// ("0F8FAD5B-D9CB-469F-A165-70867728950E").
QString uuidText(const QUuid& uuid);

} // namespace CommonKit

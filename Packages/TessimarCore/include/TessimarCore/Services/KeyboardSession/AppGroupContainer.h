#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// The folder an application group's processes share files in: "<XDG data home>/<group identifier>", made
// with mode 0700 on first use; nothing when it cannot be made.
std::optional<QString> appGroupContainer(const QString& groupId);

} // namespace TessimarCore

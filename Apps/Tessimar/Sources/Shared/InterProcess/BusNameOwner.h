#pragma once

#include <Shared/InterProcess/ProcessHandle.h>

#include <QDBusConnection>
#include <QString>

#include <optional>
#include <sys/types.h>

// The process behind a well-known bus name: a running program is the owner of its name.
namespace OrvoKeyboard::BusNameOwner {

// The process that owns `busName` on `bus`, unless none does or it is this process.
std::optional<pid_t> otherProcess(QDBusConnection& bus, const QString& busName);

// That process, held through a pidfd and confirmed as the name's owner once held, so that a pid given to
// another process after the lookup is never signalled. Nothing when no other process owns the name or
// the owner changed meanwhile.
std::optional<ProcessHandle> openOtherProcess(QDBusConnection& bus, const QString& busName);

} // namespace OrvoKeyboard::BusNameOwner

#pragma once

#include <QDBusConnection>
#include <QString>

// The bus name a helper owns from the start of its output-mute worker's start-up pass for as long as it
// runs: from then on the helper gives back what the recovery journal owes and watches the outputs itself.
// A helper whose store cannot be prepared never gets that far and owns its program's name alone, so the
// main program hands its own output recovery over to the owner of this name only. Main thread of either
// program.
namespace OrvoKeyboard::OutputRecoveryBusName {

// The name beside the helper's bus name `helperBusName`.
QString beside(const QString& helperBusName);

// Claims the name beside this helper's own on `bus`; while an earlier helper that is still ending owns it,
// the claim waits in the bus's queue and is granted as that one goes. False when the bus refused it.
bool claim(QDBusConnection bus);

} // namespace OrvoKeyboard::OutputRecoveryBusName

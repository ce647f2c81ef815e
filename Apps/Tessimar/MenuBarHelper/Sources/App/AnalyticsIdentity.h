#pragma once

#include <QCoroTask>
#include <QPointer>

namespace OrvoKeyboardHelper {

class MenuBarAppState;

// The signed-in account as the analytics and crash-report identity of the helper. An identification
// reloads the feature flags, after which the session checks the update requirement again. Main thread.
namespace AnalyticsIdentity {

// At start-up: the signed-in account becomes the identity; nothing without one.
void configure();
// The main program changed the account: re-read it (on a worker thread: the keyring may wait for an unlock,
// the main program may hold the credential lock) and identify `session`'s user or reset.
QCoro::Task<> sync(QPointer<MenuBarAppState> session);
// After a periodic refresh: identifies the account when analytics is on and does not know it yet.
void reconcile(MenuBarAppState* session);
// The main program signed out: the account, analytics and the crash-report identity forget it.
void reset();

} // namespace AnalyticsIdentity
} // namespace OrvoKeyboardHelper

#pragma once

namespace AnalyticsKit {

// Registers the QML module "AnalyticsKit" for every engine of the process: the singleton
// AnalyticsViewModifiers, whose trackScreen, trackTap and trackOnAppear give a view the modifier it calls
// on appearance or tap. Safe to call more than once. Main thread.
void registerQmlModule();

} // namespace AnalyticsKit

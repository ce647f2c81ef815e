#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QList>
#include <QString>

#include <memory>

namespace OrvoKeyboard {

// The helper's word that it quits because the user asked it to (its status menu's Quit): its process id
// under the key in the shared defaults, written before it asks the main program to quit. A main program
// that sees that process end, even before it hears its own quit, knows the end was wanted and launches
// no other helper. Main thread of either program.
namespace HelperQuitRequest {

inline const QString key = QStringLiteral("OrvoKeyboard.HelperQuitRequested");

// Process `processIdentifier` quits on the user's request; false when the mark did not reach the file.
bool record(const std::shared_ptr<CommonSettings::UserDefaults>& defaults, qint64 processIdentifier);
// Whether process `processIdentifier` left the mark; a mark that names it is removed.
bool take(const std::shared_ptr<CommonSettings::UserDefaults>& defaults, qint64 processIdentifier);
// Removes a mark a helper left without a main program to take it.
void discard(const std::shared_ptr<CommonSettings::UserDefaults>& defaults);
// Removes a mark unless it names one of the helper processes `running`: a mark of a helper that is gone
// was left while no main program watched, and a later helper may come to have its pid.
void discardUnlessRunning(const std::shared_ptr<CommonSettings::UserDefaults>& defaults,
                          const QList<qint64>& running);

} // namespace HelperQuitRequest
} // namespace OrvoKeyboard

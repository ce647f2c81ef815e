#pragma once

#include <QString>

namespace OrvoKeyboard {

// Opens a support mail with `body` in the desktop's mail program; when no mail address can be built or
// the desktop cannot open it, the support web page instead (through LinkOpener, which says so, with the
// mail's address, when neither opens). Main thread.
namespace LoginSupportMail {

void send(const QString& body);

} // namespace LoginSupportMail
} // namespace OrvoKeyboard

#pragma once

#include <QString>

#include <atspi/atspi-constants.h>

typedef struct _AtspiAccessible AtspiAccessible;

namespace OrvoKeyboardHelper {

// AT-SPI's roles under the names the helper's role sets use ("AXTextField", "AXTextArea", "AXMenuItem",
// ...). Service thread only.
namespace AtspiRoleNames {

// The name of `object`'s role `role`; a text role is a text area when the object takes several lines.
QString name(AtspiAccessible* object, AtspiRole role);

} // namespace AtspiRoleNames
} // namespace OrvoKeyboardHelper

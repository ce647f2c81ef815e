#include <TessimarCore/Errors/AudioInputPreparationFailure.h>

namespace TessimarCore {

QString AudioInputPreparationFailure::errorDescription() const {
    return QStringLiteral("The lid is closed and no usable audio input is available");
}

} // namespace TessimarCore

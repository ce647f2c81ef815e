#pragma once

#include <CommonKit/Error.h>

namespace TessimarCore {

// Preparing the microphone failed because the lid is closed and no usable input remains. Callers show
// their own message for it.
class AudioInputPreparationFailure final : public CommonKit::Error {
public:
    enum class Kind { clamshellNoInput };

    static AudioInputPreparationFailure clamshellNoInput() { return AudioInputPreparationFailure(); }

    Kind kind() const { return Kind::clamshellNoInput; }
    QString errorDescription() const override;
};

} // namespace TessimarCore

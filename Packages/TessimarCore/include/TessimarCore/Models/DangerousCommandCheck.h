#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// Whether a shell command is dangerous to insert, and why.
struct DangerousCommandCheck {
    bool isDangerous = false;
    std::optional<QString> reason;

    friend bool operator==(const DangerousCommandCheck&, const DangerousCommandCheck&) = default;
};

} // namespace TessimarCore

#pragma once

#include <QString>

#include <optional>

namespace CommonAuth {

// The response detail a request names: how much the service's reply carries.
enum class BackendResponseDetail { minimal, diagnostic };

QString backendResponseDetailRawValue(BackendResponseDetail detail);
std::optional<BackendResponseDetail> backendResponseDetailFromRawValue(const QString& rawValue);

} // namespace CommonAuth

#pragma once

#include <QString>

#include <optional>

namespace CommonAuth {

// Which endpoint gave an upload address: the accelerated worker or the central service.
enum class TempOSSPresignSource { worker, central };

QString tempOSSPresignSourceRawValue(TempOSSPresignSource source);
std::optional<TempOSSPresignSource> tempOSSPresignSourceFromRawValue(const QString& rawValue);

} // namespace CommonAuth

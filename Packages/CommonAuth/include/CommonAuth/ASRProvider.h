#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace CommonAuth {

// The speech provider a caller may ask for.
enum class ASRProvider { providerA, providerB };

QString asrProviderRawValue(ASRProvider provider);
std::optional<ASRProvider> asrProviderFromRawValue(const QString& rawValue);
QList<ASRProvider> allASRProviders();

} // namespace CommonAuth

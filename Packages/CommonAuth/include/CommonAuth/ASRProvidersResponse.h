#pragma once

#include <CommonAuth/JsonReader.h>

#include <QString>
#include <QStringList>

namespace CommonAuth {

// The providers the service offers and the one it uses by default.
struct ASRProvidersResponse {
    QStringList providers;
    QString defaultProvider;

    static ASRProvidersResponse fromJson(const JsonReader& reader);
};

} // namespace CommonAuth

#pragma once

#include <QString>
#include <QVariantMap>

namespace OrvoKeyboard {

// One catalogue record as delivered: its name and the fields asked for, uninterpreted.
struct PackageCatalogRecord {
    QString recordName;
    QVariantMap fields;

    friend bool operator==(const PackageCatalogRecord&, const PackageCatalogRecord&) = default;
};

} // namespace OrvoKeyboard

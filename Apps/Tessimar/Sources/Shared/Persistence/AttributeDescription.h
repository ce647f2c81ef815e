#pragma once

#include <Shared/Persistence/AttributeType.h>

#include <QString>

namespace OrvoKeyboard {

// One stored attribute of a model type. Its column is "Z" followed by the name in upper case.
struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::text;
    bool isOptional = false;
    bool isUnique = false;
    // Kept in an index so that sorting and filtering by it stay fast in large stores.
    bool isIndexed = false;

    QString columnName() const { return QStringLiteral("Z") + name.toUpper(); }
};

} // namespace OrvoKeyboard

#pragma once

#include <Shared/Models/AppType.h>

#include <QString>

#include <Models/CapabilityConfidence.h>
#include <Models/InsertionStrategy.h>
#include <optional>

namespace OrvoKeyboardHelper {

// Predicts from a field's cheap signals, before anything is inserted, how inserted text can be read back.
class InsertionStrategyClassifier {
public:
    struct Input {
        QString bundleId;
        OrvoKeyboard::AppType appType = OrvoKeyboard::AppType::other;
        std::optional<QString> elementRole;
        std::optional<QString> domClasses;
    };
    struct Decision {
        InsertionStrategy strategy = InsertionStrategy::unknown;
        CapabilityConfidence confidence = CapabilityConfidence::none;
        QString reason;
        friend bool operator==(const Decision&, const Decision&) = default;
    };

    static inline const QString classifierVersion = QStringLiteral("1.0");

    // The first matching rule decides: DOM class markers (case-insensitive), then the application type,
    // then the element's native text role (case-sensitive). Pure.
    static Decision decide(const Input& input);
};

} // namespace OrvoKeyboardHelper

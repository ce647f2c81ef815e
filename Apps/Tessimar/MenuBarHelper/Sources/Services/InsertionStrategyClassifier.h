#pragma once

#include <Shared/Models/AppType.h>

#include <QString>

#include <Models/CapabilityConfidence.h>
#include <Models/InsertionStrategy.h>
#include <optional>

namespace OrvoKeyboardHelper {

// Predicts from a field's signals how inserted text can be read back.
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

    // Interim: one fixed decision, unknown with no confidence, until the field signals are classified.
    static Decision decide(const Input& input);
};

} // namespace OrvoKeyboardHelper

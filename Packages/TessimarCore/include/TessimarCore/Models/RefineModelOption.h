#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace TessimarCore {

// The refinement model. Its raw value is also its analytics label.
class RefineModelOption {
public:
    // Declaration order, which is not alphabetical.
    enum Value { automatic, modelA, modelE, modelB, modelC, modelD, modelF, modelG };

    static inline const QString userDefaultsKey = QStringLiteral("OrvoKeyboard.RefineModel");

    constexpr RefineModelOption(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<RefineModelOption, 8>& allCases();
    static std::optional<RefineModelOption> fromRawValue(const QString& rawValue);
    static QString analyticsId(const QString& identifier);

    QString rawValue() const;
    QString analyticsId() const { return rawValue(); }
    QString displayName() const;
    std::optional<QString> requestModelHint() const { return std::nullopt; }

    static RefineModelOption current() { return automatic; }
    static std::optional<QString> currentRequestModelHint() { return std::nullopt; }
    static std::optional<QString> rawCatalogOverride();
    static QString resolveModelHint(const std::optional<QString>& model, bool isEdit);

    static std::shared_ptr<CommonSettings::UserDefaults> sharedUserDefaults();

private:
    Value m_value;
};

} // namespace TessimarCore

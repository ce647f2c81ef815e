#pragma once

#include <QString>

namespace TessimarCore {

// Why a refined text was accepted or rejected; the raw value is the snake-case reason of logs.
class RefineValidationReason {
public:
    enum Value { accepted, emptyRefine, tooLong };

    constexpr RefineValidationReason(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;

private:
    Value m_value;
};

} // namespace TessimarCore

#pragma once

#include <CommonSettings/AppearanceState.h>

#include <optional>

namespace TestSupport {

// The shared appearance's chosen scheme, light or dark, for as long as it lives; the earlier choice comes
// back at its end. With addSchemeRows, a page test runs once in each scheme.
class SchemePreference {
public:
    explicit SchemePreference(bool dark);
    ~SchemePreference();
    SchemePreference(const SchemePreference&) = delete;
    SchemePreference& operator=(const SchemePreference&) = delete;

    // The rows "light" and "dark" of a bool column "dark".
    static void addSchemeRows();

private:
    std::optional<CommonSettings::ColorScheme> m_before;
};

} // namespace TestSupport

#include <TestSupport/SchemePreference.h>

#include <QTest>

namespace TestSupport {

SchemePreference::SchemePreference(bool dark)
    : m_before(CommonSettings::AppearanceState::shared().preference()) {
    CommonSettings::AppearanceState::shared().setPreference(dark ? CommonSettings::ColorScheme::dark
                                                                 : CommonSettings::ColorScheme::light);
}

SchemePreference::~SchemePreference() {
    CommonSettings::AppearanceState::shared().setPreference(m_before);
}

void SchemePreference::addSchemeRows() {
    QTest::addColumn<bool>("dark");
    QTest::addRow("light") << false;
    QTest::addRow("dark") << true;
}

} // namespace TestSupport

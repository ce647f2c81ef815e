#include <Shared/Statistics/IOSLifetimeBaselineScanner.h>

namespace OrvoKeyboard {

IOSLifetimeBaselineScanner::IOSLifetimeBaselineScanner(std::shared_ptr<ModelContainer> container)
    : m_context(std::move(container)) {}

StatsAggregates IOSLifetimeBaselineScanner::scan() {
    return StatsAggregates::compute(m_context);
}

} // namespace OrvoKeyboard

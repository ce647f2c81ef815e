#pragma once

#include <memory>

namespace OrvoKeyboard {

class LifetimeStatsStore;

// Whether and how history changes reach the lifetime totals: `enabled` prepares the totals row and folds
// pending changes into it; `stagedIOS` is the staged variant no desktop program selects; `disabled` does
// no lifetime work.
class LifetimeStatsPolicy {
public:
    enum class Kind { enabled, stagedIOS, disabled };

    static LifetimeStatsPolicy enabled(std::shared_ptr<LifetimeStatsStore> store) {
        return {Kind::enabled, std::move(store)};
    }
    static LifetimeStatsPolicy stagedIOS(std::shared_ptr<LifetimeStatsStore> store) {
        return {Kind::stagedIOS, std::move(store)};
    }
    static LifetimeStatsPolicy disabled() { return {Kind::disabled, nullptr}; }

    Kind kind() const { return m_kind; }
    // The store of `enabled` and `stagedIOS`; null for `disabled`.
    LifetimeStatsStore* store() const { return m_store.get(); }
    // The same store, for work that must keep it alive.
    const std::shared_ptr<LifetimeStatsStore>& sharedStore() const { return m_store; }

private:
    LifetimeStatsPolicy(Kind kind, std::shared_ptr<LifetimeStatsStore> store)
        : m_kind(kind)
        , m_store(std::move(store)) {}

    Kind m_kind;
    std::shared_ptr<LifetimeStatsStore> m_store;
};

} // namespace OrvoKeyboard

#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

namespace OrvoKeyboard {

class ModelContext;

// The rule for a write to rows that another context or process may write at the same moment. The write
// reads what it changes from its context, checks its own condition on what it read, changes it and saves.
// When that save meets a version conflict (another writer saved those rows since they were read), the
// context drops the write's changes and reads its rows back as the store holds them now, and the write
// runs again: the other writer's change is kept, and a change that makes the write's condition false
// refuses it. After `attempts` conflicts in a row the write gives up: a warning names it (`what`) and the
// conflict passes to the caller. Every other error passes at once. A conflict drops every unsaved change of
// the context (ModelContext::refreshAll), not only the write's: while it runs, the write owns the
// context's unsaved changes, and a caller whose context carries another's writes them first or gives the
// write a context of its own.
namespace ConflictRetry {

inline constexpr int attempts = 4;

// Runs `write` by the rule; throws what it throws.
void perform(ModelContext& context, const QString& what, const std::function<void()>& write);

// The same for a write with a result, which is the last attempt's.
template <typename Write>
std::invoke_result_t<Write> write(ModelContext& context, const QString& what, Write&& write) {
    using Result = std::invoke_result_t<Write>;
    if constexpr (std::is_void_v<Result>) {
        perform(context, what, write);
    } else {
        std::optional<Result> result;
        perform(context, what, [&] { result.emplace(write()); });
        return std::move(*result);
    }
}

} // namespace ConflictRetry

} // namespace OrvoKeyboard

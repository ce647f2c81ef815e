#include <CommonKit/Graphemes.h>
#include <CommonKit/Sleep.h>

#include <QElapsedTimer>

#include <Services/AccessibilityService.h>
#include <Services/InsertionReadBack.h>
#include <algorithm>

namespace OrvoKeyboardHelper {
namespace {

InsertionReadBack::Result insertionReadBackAtCaret(AccessibilityService& service,
                                                   const AccessibleElement& element, const QString& text) {
    const std::optional<AccessibilityService::Range> range = service.selectedRange(element);
    const qint64 length = text.size();
    if (!range)
        return {InsertionReadBack::Status::unreadable,
                QStringLiteral("AX verify: cannot read cursor position")};
    if (range->location < length) {
        return {InsertionReadBack::Status::differs,
                QStringLiteral("AX verify: cursor position (%1) < text length (%2)")
                    .arg(range->location)
                    .arg(length)};
    }
    const std::optional<QString> read = service.stringForRange(element, {range->location - length, length});
    if (!read)
        return {InsertionReadBack::Status::unreadable,
                QStringLiteral("AX verify: cannot read back text (AXError -25212)")};
    if (read->isEmpty())
        return {InsertionReadBack::Status::unreadable, QStringLiteral("AX verify: read back no text")};
    if (*read != text) {
        return {InsertionReadBack::Status::differs,
                QStringLiteral("AX verify: mismatch expectedChars=%1 expectedUTF16=%2 actualChars=%3 "
                               "actualUTF16=%4")
                    .arg(CommonKit::graphemeCount(text))
                    .arg(length)
                    .arg(CommonKit::graphemeCount(*read))
                    .arg(read->size())};
    }
    return {InsertionReadBack::Status::matches, {}};
}

} // namespace

InsertionReadBack::Result InsertionReadBack::read(AccessibilityService& service,
                                                  const AccessibleElement& element, const QString& text,
                                                  const std::optional<QString>& before) {
    Result result = insertionReadBackAtCaret(service, element, text);
    if (result.status != Status::differs || !before)
        return result;
    const std::optional<QString> now = service.value(element);
    if (now && now->count(text) > before->count(text))
        return {Status::matches, {}};
    if (now == before)
        return {Status::unchanged, result.message + QStringLiteral(" (the field reads as before)")};
    return result;
}

QCoro::Task<std::optional<InsertionReadBack::Waited>>
InsertionReadBack::awaitText(AccessibilityService& service, AccessibleElement element, QString text,
                             std::optional<QString> before, Result first, bool endWhenUnchanged,
                             QPointer<QObject> guard) {
    Waited waited{std::move(first), std::nullopt};
    Result& last = waited.last;
    const auto note = [&waited] {
        if (waited.last.status != Status::unreadable)
            waited.lastAnswered = waited.last.status;
    };
    note();
    QElapsedTimer since;
    since.start();
    std::chrono::milliseconds pause{10};
    const auto done = [&last, endWhenUnchanged] {
        return last.status == Status::matches || (endWhenUnchanged && last.status == Status::unchanged);
    };
    while (!done() && since.elapsed() < bound.count()) {
        co_await CommonKit::sleepFor(pause);
        if (!guard)
            co_return std::nullopt;
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
        last = co_await service.run(
            [&service, element, before, text] { return read(service, element, text, before); });
        if (!guard)
            co_return std::nullopt;
        note();
    }
    co_return waited;
}

} // namespace OrvoKeyboardHelper

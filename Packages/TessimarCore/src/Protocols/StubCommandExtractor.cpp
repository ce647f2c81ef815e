#include <TessimarCore/Protocols/StubCommandExtractor.h>

#include <initializer_list>
#include <utility>

namespace TessimarCore {

IntentResult StubCommandExtractor::intentOf(const QString& utterance) {
    struct Keywords {
        VoiceIntent intent;
        std::initializer_list<const char16_t*> words;
    };
    // Tested in this order; the first row with a hit decides.
    static const Keywords table[] = {
        {VoiceIntent::remove, {u"delete", u"删除"}},
        {VoiceIntent::undo, {u"undo", u"撤销"}},
        {VoiceIntent::redo, {u"redo", u"重做"}},
        {VoiceIntent::clear, {u"clear", u"清空"}},
        {VoiceIntent::refine, {u"refine", u"润色", u"精炼"}},
        {VoiceIntent::copy, {u"copy", u"复制"}},
        {VoiceIntent::send, {u"send", u"发送"}},
    };
    const QString text = utterance.toLower().trimmed();
    for (const Keywords& row : table) {
        for (const char16_t* word : row.words) {
            if (text.contains(QString::fromUtf16(word)))
                return IntentResult::command(row.intent);
        }
    }
    return IntentResult::content();
}

QCoro::Task<IntentResult> StubCommandExtractor::extractIntent(QString utterance) {
    co_return intentOf(utterance);
}

} // namespace TessimarCore

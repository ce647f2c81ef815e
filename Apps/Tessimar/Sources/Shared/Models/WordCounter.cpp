#include <Shared/Models/WordCounter.h>
#include <TessimarCore/Services/WordCounter.h>

namespace OrvoKeyboard::WordCounter {

// History records count words exactly as the transcription service does.
qint64 count(const QString& text) {
    return TessimarCore::WordCounter::count(text);
}

} // namespace OrvoKeyboard::WordCounter

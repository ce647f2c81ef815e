// The update feed the main program reads: a version, or a typed error, never anything else.
#include "FuzzInput.h"

#include <QRegularExpression>

#include <MainApp/Services/Updates/UpdateCheckError.h>
#include <MainApp/Services/Updates/UpdateFeedReader.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString version;
    try {
        version = OrvoKeyboard::UpdateFeedReader::version(FuzzInput::bytes(data, size));
    } catch (const OrvoKeyboard::UpdateCheckError&) {
        return 0;
    }
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    FuzzInput::check(pattern.match(version).hasMatch(), "a version is dot-separated numbers");
    return 0;
}

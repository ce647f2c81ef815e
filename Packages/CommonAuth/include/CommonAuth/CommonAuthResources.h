#pragma once

#include <QLocale>
#include <QString>

namespace CommonAuth {

// The package's catalogue of user-facing texts (context "CommonAuth"): English texts for the keys of
// AuthError, AccountError and FeedbackError, compiled into the library. Without it, or for a key it lacks,
// a description shows its key.
class CommonAuthResources {
public:
    // The catalogue inside the library's resources.
    static QString catalogueDirectory();
    // Installs the catalogue for `locale` (English when there is none for it) into the application, once;
    // later calls change nothing. True when a catalogue is installed.
    static bool installTranslations(const QLocale& locale = QLocale::system());
};

} // namespace CommonAuth

#pragma once

#include <CommonAuth/StorageRegion.h>
#include <CommonKit/LogCategory.h>

#include <QString>

#include <exception>

namespace CommonAuth {

// How the upload client and its address cache write their log fields: the same category, the same
// number forms, and only text that can carry neither a secret nor a line break.
class TempOSSLogFields {
public:
    static const CommonKit::LogCategory& category();
    static QString milliseconds(double seconds);
    static QString wholeSeconds(double seconds);
    static QString region(StorageRegion region);
    // Letters, digits, marks and "-_./:" kept, anything else "_"; the first 80 Unicode scalars.
    static QString sanitizeLogField(const QString& text);
    // The kind of a failure, never its message.
    static QString privacySafeErrorSummary(const std::exception_ptr& error);
};

} // namespace CommonAuth

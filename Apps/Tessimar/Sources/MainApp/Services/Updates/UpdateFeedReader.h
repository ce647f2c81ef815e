#pragma once

#include <QByteArray>
#include <QString>

namespace OrvoKeyboard {

// Reads the update feed: a JSON object whose "version" is the newest published version, dot-separated
// decimal numbers ("1.4.2"). Nothing else of the feed is read: the package manager installs updates, so no
// address to download or code to run ever comes from it.
namespace UpdateFeedReader {

// The largest feed read; a longer answer is not a version document.
inline constexpr qsizetype maximumSize = 64 * 1024;

// The version; throws UpdateCheckError (malformedFeed) for anything else.
QString version(const QByteArray& body);

} // namespace UpdateFeedReader
} // namespace OrvoKeyboard

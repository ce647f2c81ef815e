#pragma once

#include <QString>
#include <QStringList>

namespace OrvoKeyboardHelper::OverlayText {

// The text of a localisation key of the overlay and its notices: the loaded translation, else the
// built-in English text, else the key itself.
QString localized(const QString& key);

// A key whose literal part is followed by one "%@" per argument ("hint.translationMode.title %@"); the
// arguments fill the placeholders in order.
QString localized(const QString& key, const QStringList& arguments);

} // namespace OrvoKeyboardHelper::OverlayText

#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// Reading the user info of a notification between the programs, where a value of another type counts as
// absent: the bus keeps integers, texts and lists of texts apart, and so do the readers.
namespace OrvoKeyboard::UserInfoValue {

// An integer of any width; nothing for a double, a text or anything else.
std::optional<qint64> integer(const QVariant& value);
std::optional<QString> text(const QVariant& value);
// A list whose every element is a text; empty for anything else.
QStringList texts(const QVariant& value);

} // namespace OrvoKeyboard::UserInfoValue

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiText AtspiText;

namespace OrvoKeyboardHelper {

// AT-SPI's text in the helper's count, UTF-16 units. AT-SPI counts characters (code points), but Qt's
// bridge hands its own UTF-16 offsets over unconverted; which count an application keeps is asked of its
// toolkit once per application connection, and only where the counts can differ (a character beyond the
// Basic Multilingual Plane in the text concerned). Service thread only.
class AtspiTextOffsets {
public:
    // The text between two UTF-16 offsets (`to` -1: the end); nothing when it could not be read. An
    // application that counts characters gives the text up to `to` in one read, and it is cut here.
    std::optional<QString> text(AtspiAccessible* object, AtspiText* text, qint64 from, qint64 to);
    // The application's offsets `points` in UTF-16 units; nothing when the text before them could not be
    // read.
    std::optional<QList<qint64>> toUtf16(AtspiAccessible* object, AtspiText* text, const QList<int>& points);
    // Whether the application counts UTF-16 units; its toolkit is asked the first time only.
    bool countsUtf16(AtspiAccessible* object);

private:
    // The answer for the object's application when it was asked before.
    std::optional<bool> known(AtspiAccessible* object) const;

    // By the application's unique bus name, which its bus never gives to another connection.
    QHash<QByteArray, bool> m_countsUtf16;
};

} // namespace OrvoKeyboardHelper

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// The user's clipboard as it was: every item with every representation, and the change count it had.
// On X11 the clipboard is one item whose targets are its representations.
struct PasteboardSnapshot {
    struct Representation {
        QString type;
        QByteArray data;
        // How the owner handed the bytes over, so that they go back the same way: the property's type
        // (TEXT, for one, arrives as STRING or UTF8_STRING) and its item size in bits. 32-bit items are
        // kept as the longs Xlib hands over.
        QString dataType;
        int format = 8;

        friend bool operator==(const Representation&, const Representation&) = default;
    };

    static constexpr qsizetype maxItems = 64;
    static constexpr qsizetype maxTypesPerItem = 64;
    // The bytes a snapshot holds in all, each distinct run of bytes counted once however many targets
    // offer it: room for a text or an image of 64 MiB and a second form of it (a text's Latin-1 STRING).
    static constexpr qsizetype maxDataBytes = 128 * 1024 * 1024;

    QList<QList<Representation>> items;
    qint64 changeCount = 0;

    friend bool operator==(const PasteboardSnapshot&, const PasteboardSnapshot&) = default;
};

} // namespace OrvoKeyboardHelper

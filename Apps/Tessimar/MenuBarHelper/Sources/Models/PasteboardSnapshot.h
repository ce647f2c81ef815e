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

        friend bool operator==(const Representation&, const Representation&) = default;
    };

    static constexpr qsizetype maxItems = 64;
    static constexpr qsizetype maxTypesPerItem = 64;
    static constexpr qsizetype maxDataBytes = 16 * 1024 * 1024;
    // Of the child's encoded output.
    static constexpr qsizetype maxEncodedBytes = 32 * 1024 * 1024;

    QList<QList<Representation>> items;
    qint64 changeCount = 0;

    // CBOR: a map with "items" (an array of arrays of maps with "type" and "data") and "changeCount".
    QByteArray toCbor() const;
    // Nothing when a key is missing or has the wrong type.
    static std::optional<PasteboardSnapshot> fromCbor(const QByteArray& bytes);

    friend bool operator==(const PasteboardSnapshot&, const PasteboardSnapshot&) = default;
};

} // namespace OrvoKeyboardHelper

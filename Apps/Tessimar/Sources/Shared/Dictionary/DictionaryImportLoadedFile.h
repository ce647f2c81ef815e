#pragma once

#include <Shared/Dictionary/DictionaryImportSourceKind.h>

#include <QString>

namespace OrvoKeyboard {

// An import file read into memory.
struct DictionaryImportLoadedFile {
    // The whole file, decoded as UTF-8.
    QString contents;
    // The file's name with its extension, without its folder.
    QString name;
    // csv when the extension is "csv" in any letter case, else text.
    DictionaryImportSourceKind sourceKind = DictionaryImportSourceKind::text;

    friend bool operator==(const DictionaryImportLoadedFile&, const DictionaryImportLoadedFile&) = default;
};

} // namespace OrvoKeyboard

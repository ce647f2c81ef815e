#pragma once

#include <Shared/Models/DictionaryPackage.h>

#include <QStringList>

#include <memory>

namespace OrvoKeyboard {

// One catalogue package with its enabled state and the terms of it that matched a search.
struct PackageSearchResult {
    std::shared_ptr<const DictionaryPackage> package;
    bool isEnabled = false;
    // Distinct texts.
    QStringList matchedTerms;
};

} // namespace OrvoKeyboard

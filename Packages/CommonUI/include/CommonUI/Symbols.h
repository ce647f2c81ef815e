#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace CommonUI::Symbols {

// The one icon set of both programs, shipped as resources under the names of the symbols it draws
// ("xmark", "mic.fill", "gearshape", ...). Filled symbols cut their marks out, so a symbol drawn in one
// colour keeps them. Nothing for a name the set lacks.
std::optional<QUrl> url(const QString& name);

// The width of a symbol drawn at `pointSize` (its height); nothing for a name the set lacks.
std::optional<double> width(const QString& name, double pointSize);

} // namespace CommonUI::Symbols

#pragma once

#include <CommonLLM/CitationFormat.h>
#include <CommonLLM/SearchStrategy.h>

#include <QJsonObject>

#include <optional>

namespace CommonLLM {

// Details of a web search, passed through to the service.
struct SearchOptions {
    std::optional<bool> enableSource;
    std::optional<bool> enableCitation;
    std::optional<CitationFormat> citationFormat;
    std::optional<bool> forcedSearch;
    std::optional<SearchStrategy> searchStrategy;
    std::optional<bool> enableSearchExtension;
    std::optional<bool> prependSearchResult;

    // One snake-case key per present field; an empty object when none is.
    QJsonObject toJson() const;

    friend bool operator==(const SearchOptions&, const SearchOptions&) = default;
};

} // namespace CommonLLM

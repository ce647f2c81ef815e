#include <CommonAuth/JsonReader.h>
#include <CommonLLM/ASROptions.h>
#include <CommonLLM/SearchOptions.h>

namespace CommonLLM {

using CommonAuth::insertIfPresent;

QJsonObject SearchOptions::toJson() const {
    QJsonObject object;
    insertIfPresent(object, QStringLiteral("enable_source"), enableSource);
    insertIfPresent(object, QStringLiteral("enable_citation"), enableCitation);
    if (citationFormat)
        object.insert(QStringLiteral("citation_format"), citationFormat->rawValue());
    insertIfPresent(object, QStringLiteral("forced_search"), forcedSearch);
    if (searchStrategy)
        object.insert(QStringLiteral("search_strategy"), searchStrategy->rawValue());
    insertIfPresent(object, QStringLiteral("enable_search_extension"), enableSearchExtension);
    insertIfPresent(object, QStringLiteral("prepend_search_result"), prependSearchResult);
    return object;
}

QJsonObject ASROptions::toJson() const {
    QJsonObject object;
    insertIfPresent(object, QStringLiteral("language"), language);
    insertIfPresent(object, QStringLiteral("enable_itn"), enableITN);
    return object;
}

} // namespace CommonLLM

#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace CommonAuth {

// What a piece of feedback is about.
enum class FeedbackCategory { bug, featureRequest, improvement, question, other };

QString feedbackCategoryRawValue(FeedbackCategory category);
std::optional<FeedbackCategory> feedbackCategoryFromRawValue(const QString& rawValue);
QList<FeedbackCategory> allFeedbackCategories();

} // namespace CommonAuth

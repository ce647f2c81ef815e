#pragma once

namespace OrvoKeyboard {

// Which builder makes the extra data sent with feedback about a history record: `developer` in the alpha
// variant, `production` everywhere else.
enum class FeedbackMetadataPolicy { developer, production };

} // namespace OrvoKeyboard

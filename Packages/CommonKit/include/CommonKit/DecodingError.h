#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace CommonKit {

// A value could not be read back from its stored or wire form (malformed JSON, a missing key, a value of
// the wrong type or an unknown enumeration value). The message says what was wrong.
class DecodingError final : public Error {
public:
    explicit DecodingError(QString message);

    QString message() const { return m_message; }
    QString errorDescription() const override { return m_message; }

private:
    QString m_message;
};

} // namespace CommonKit

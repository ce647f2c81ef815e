#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace OrvoKeyboard {

// A store file could not be copied, moved or its folder created.
class DatabaseFileError : public CommonKit::Error {
public:
    explicit DatabaseFileError(QString message)
        : m_message(std::move(message)) {}

    QString errorDescription() const override { return m_message; }

private:
    QString m_message;
};

} // namespace OrvoKeyboard

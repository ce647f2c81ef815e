#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace OrvoKeyboard {

// A query of the raw store inspection failed; the message is SQLite's.
class SQLiteInspectionError : public CommonKit::Error {
public:
    explicit SQLiteInspectionError(QString message)
        : m_message(std::move(message)) {}

    QString errorDescription() const override { return m_message; }

private:
    QString m_message;
};

} // namespace OrvoKeyboard

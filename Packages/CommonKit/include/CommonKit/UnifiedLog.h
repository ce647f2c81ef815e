#pragma once

#include <QString>

#include <memory>

namespace CommonKit {

// The system log every entry goes to: journald, or standard error where no journal runs.
class UnifiedLog {
public:
    enum class Type { debug, info, defaultType, error };

    virtual ~UnifiedLog() = default;
    virtual bool isEnabled(Type type) const = 0;
    virtual void write(Type type, const QString& subsystem, const QString& category, const QString& line) = 0;

    // journald when its socket is there, otherwise standard error.
    static std::shared_ptr<UnifiedLog> makeSystemLog();
};

} // namespace CommonKit

#pragma once

#include <Shared/InterProcess/InterProcessChannel.h>

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace OrvoKeyboardHelper::Testing {

// The helper's channel and a fake main program's (owning the main program's bus name), each on a session
// bus connection of its own; what reaches the main program is kept in `received`. The caller checks that
// both channels registered.
class ProgramChannels {
public:
    struct Received {
        QString name;
        std::optional<QString> object;
        QVariantMap userInfo;
    };

    ProgramChannels();
    ProgramChannels(const ProgramChannels&) = delete;
    ProgramChannels& operator=(const ProgramChannels&) = delete;

    bool isRegistered() const { return helper.isRegistered() && mainProgram.isRegistered(); }

    OrvoKeyboard::InterProcessChannel helper;
    OrvoKeyboard::InterProcessChannel mainProgram;
    QList<Received> received;
};

} // namespace OrvoKeyboardHelper::Testing

#pragma once

#include <Shared/InterProcess/InterProcessChannel.h>

#include <QString>

// A bundle identity of this test program's own ("org.orvokeyboard.tests.<name><pid>", so its bus names
// meet no other program's), and both programs' channels under it, each on a connection of its own.
// The caller checks that both registered.
struct ProgramChannelPair {
    explicit ProgramChannelPair(const QString& name);

    bool isRegistered() const { return mainProgram.isRegistered() && helper.isRegistered(); }

    OrvoKeyboard::InterProcessChannel mainProgram;
    OrvoKeyboard::InterProcessChannel helper;
};

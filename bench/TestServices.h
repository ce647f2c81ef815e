#pragma once

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

// Runs the benchmark again inside Tests/Support/with-test-services (ORVO_TEST_SERVICES_SCRIPT), which gives
// it a session bus, a keyring, an X display and a home folder of its own; returns once already inside.
// Returns only when the benchmark should go on; exits the process when the script cannot be started.
inline void runInsideTestServices(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("ORVO_TEST_SERVICES"))
        return;
    std::vector<char*> arguments{const_cast<char*>(ORVO_TEST_SERVICES_SCRIPT)};
    arguments.insert(arguments.end(), argv, argv + argc);
    arguments.push_back(nullptr);
    ::execv(ORVO_TEST_SERVICES_SCRIPT, arguments.data());
    std::perror("cannot start the benchmark's services");
    std::_Exit(1);
}

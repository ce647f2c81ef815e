#pragma once

#include "FocusedFieldParts.h"

#include <TestSupport/CapturingLog.h>

#include <QObject>

#include <Platform/X11/PasteboardSnapshotReader.h>
#include <State/MenuBarAppState.h>
#include <memory>

namespace OrvoKeyboardHelper::Testing {

// A test program whose session works against the fields window over AT-SPI, the X11 clipboard and
// XTest: the window, the keyboard and accessibility are made ready once, the log is captured for the
// whole program, and the session goes before the parts it uses. Qt Test runs these slots for the
// program's class that derives from it; its init() makes the reader and the session.
class FocusedFieldTestCase : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<FocusedFieldParts> fields;
    std::unique_ptr<PasteboardSnapshotReader> reader;
    std::unique_ptr<MenuBarAppState> session;
    std::shared_ptr<TestSupport::CapturingLog> log;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
};

} // namespace OrvoKeyboardHelper::Testing

#pragma once

#include <TestSupport/FieldsWindowProcess.h>

#include <QString>

#include <Dictation/DictationInsertion.h>
#include <Platform/Atspi/AtspiAccessibilityService.h>
#include <Platform/X11/X11Pasteboard.h>
#include <Platform/X11/XTestSyntheticKeyboard.h>
#include <Services/AccessibilityPreparation.h>
#include <Services/ContextCollector.h>
#include <Services/TextInserter.h>
#include <State/MenuBarAppState.h>
#include <memory>

namespace OrvoKeyboardHelper::Testing {

// The fields window (a Qt window of another process on the program's display) with the helper's real
// AT-SPI service, clipboard and XTest keyboard, and a context collector and an inserter that see the window
// (or `frontWindow`) as the front application under `frontBundle`. The caller checks waitUntilReady().
class FocusedFieldParts {
public:
    // With a fields window of its own.
    FocusedFieldParts();
    // Over a fields window that the caller started and keeps.
    explicit FocusedFieldParts(TestSupport::FieldsWindowProcess& window);
    FocusedFieldParts(const FocusedFieldParts&) = delete;
    FocusedFieldParts& operator=(const FocusedFieldParts&) = delete;

    // The front application's identifier the collector and the inserter are told.
    QString frontBundle = QStringLiteral("org.example.Editor");

    // Waits until the window is on screen; true when the keyboard connected and accessibility is trusted
    // as well.
    bool waitUntilReady();

private:
    std::unique_ptr<TestSupport::FieldsWindowProcess> m_ownWindow;

public:
    TestSupport::FieldsWindowProcess& window;
    // The window whose process the collector and the inserter see in front, when not `window`.
    TestSupport::FieldsWindowProcess* frontWindow = nullptr;
    AtspiAccessibilityService service;
    AccessibilityPreparation prepare{service, QStringLiteral("org.orvokeyboard.tests")};
    X11Pasteboard pasteboard;
    XTestSyntheticKeyboard keyboard;
    std::unique_ptr<ContextCollector> collector;
    std::unique_ptr<TextInserter> inserter;

    // What a session inserts through: these parts and `reader`, with edit detection off.
    DictationInsertion::InsertionParts insertionParts(PasteboardSnapshotReader& reader);
    // A session's context collection that reads the focused field through `collector`.
    MenuBarAppState::Collaborators::ContextCollection contextCollection();

private:
    FocusedFieldParts(std::unique_ptr<TestSupport::FieldsWindowProcess> ownWindow,
                      TestSupport::FieldsWindowProcess* window);
    DesktopServices desktop();
};

} // namespace OrvoKeyboardHelper::Testing

#include "FocusedFieldParts.h"

#include <QCoroTask>

#include <Dictation/DictationInsertion.h>

namespace OrvoKeyboardHelper::Testing {

FocusedFieldParts::FocusedFieldParts()
    : FocusedFieldParts(std::make_unique<TestSupport::FieldsWindowProcess>(), nullptr) {}

FocusedFieldParts::FocusedFieldParts(TestSupport::FieldsWindowProcess& window)
    : FocusedFieldParts(nullptr, &window) {}

FocusedFieldParts::FocusedFieldParts(std::unique_ptr<TestSupport::FieldsWindowProcess> ownWindow,
                                     TestSupport::FieldsWindowProcess* window)
    : m_ownWindow(std::move(ownWindow))
    , window(window ? *window : *m_ownWindow)
    , collector(std::make_unique<ContextCollector>(desktop()))
    , inserter(std::make_unique<TextInserter>(desktop())) {}

bool FocusedFieldParts::waitUntilReady() {
    return window.waitUntilReady() && keyboard.isConnected() &&
           QCoro::waitFor(service.run([this] { return service.isTrusted(); }));
}

DictationInsertion::InsertionParts FocusedFieldParts::insertionParts(PasteboardSnapshotReader& reader) {
    DictationInsertion::InsertionParts parts;
    parts.service = &service;
    parts.inserter = inserter.get();
    parts.pasteboard = &pasteboard;
    parts.snapshotReader = &reader;
    parts.collector = collector.get();
    parts.editDetectionEnabled = [] { return false; };
    return parts;
}

MenuBarAppState::Collaborators::ContextCollection FocusedFieldParts::contextCollection() {
    return [this](bool skipClipboardFallback, OrvoKeyboard::AppConfig::ContextLevel level,
                  bool allowSelectedText) {
        return collector->collect(skipClipboardFallback, level, allowSelectedText);
    };
}

DesktopServices FocusedFieldParts::desktop() {
    return {service, prepare, pasteboard, keyboard, [this] {
                const TestSupport::FieldsWindowProcess& front = frontWindow ? *frontWindow : window;
                return std::optional<FrontmostApplication>(FrontmostApplication{
                    front.processID(), frontBundle, QStringLiteral("Editor"), std::nullopt});
            }};
}

} // namespace OrvoKeyboardHelper::Testing

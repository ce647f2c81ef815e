#pragma once

#include <QString>

#include <Services/Pasteboard.h>
#include <optional>

namespace OrvoKeyboardHelper::Testing {

// A clipboard in memory that keeps one text, or takes none while `refuses` is set, which the desktop's
// cannot be made to do on demand; the display's own clipboard is also shared by every test program that
// runs at once. It has no primary selection and no snapshot.
class MemoryPasteboard final : public Pasteboard {
public:
    bool refuses = false;
    std::optional<QString> text;

    qint64 changeCount() override { return m_changes; }
    void clear() override;
    bool setString(const QString& value) override;
    std::optional<QString> string() override { return text; }
    bool writeItems(const PasteboardSnapshot&) override { return false; }
    std::optional<PasteboardSnapshot> snapshotWithoutReading() override { return std::nullopt; }
    bool ownsContents() override { return text.has_value(); }
    bool setPrimarySelectionString(const QString&, const std::optional<PasteboardSnapshot>&) override {
        return false;
    }
    std::shared_ptr<CommonKit::Completion<bool>> primarySelectionLoan() override { return nullptr; }
    void returnPrimarySelectionOnceRead(std::chrono::milliseconds) override {}
    void restorePrimarySelection() override {}
    std::optional<PasteboardSnapshot> readSnapshot(std::chrono::steady_clock::time_point) override {
        return std::nullopt;
    }
    std::optional<PasteboardSnapshot>
    readPrimarySelectionSnapshot(std::chrono::steady_clock::time_point) override {
        return std::nullopt;
    }
    std::optional<unsigned long> primarySelectionTakenAt(qint64) override { return std::nullopt; }
    bool handOverToClipboardManager(std::chrono::milliseconds) override { return false; }

private:
    qint64 m_changes = 0;
};

} // namespace OrvoKeyboardHelper::Testing

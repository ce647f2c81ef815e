#pragma once

#include <QString>
#include <QUuid>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// One refinement result that arrives after the raw text was delivered, with the account and credential
// generation it belongs to. JSON: {"resultID":…,"accountID":…,"credentialGeneration":"<UUID>"}, all three
// written and all three required.
struct BackgroundRefinementIdentity {
    QString resultID;
    QString accountID;
    QUuid credentialGeneration;

    void write(RecordJsonWriter& writer) const;
    // Throws CommonKit::DecodingError for a missing or mistyped key.
    static BackgroundRefinementIdentity read(const RecordJsonReader& reader);

    friend bool operator==(const BackgroundRefinementIdentity&,
                           const BackgroundRefinementIdentity&) = default;
};

} // namespace TessimarCore

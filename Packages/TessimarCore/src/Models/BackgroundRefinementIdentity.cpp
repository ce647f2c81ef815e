#include <TessimarCore/Models/BackgroundRefinementIdentity.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace TessimarCore {

void BackgroundRefinementIdentity::write(RecordJsonWriter& writer) const {
    writer.string("resultID", resultID)
        .string("accountID", accountID)
        .uuid("credentialGeneration", credentialGeneration);
}

BackgroundRefinementIdentity BackgroundRefinementIdentity::read(const RecordJsonReader& reader) {
    return {reader.string("resultID"), reader.string("accountID"), reader.uuid("credentialGeneration")};
}

} // namespace TessimarCore

#include <CommonKit/UuidText.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

namespace TessimarCore {

RecordingAttemptID::RecordingAttemptID()
    : rawValue(QUuid::createUuid()) {}

RecordingAttemptID::RecordingAttemptID(QUuid value)
    : rawValue(value) {}

QString RecordingAttemptID::description() const {
    return CommonKit::uuidText(rawValue);
}

} // namespace TessimarCore

// Sealed ("enc1:") store fields opened with a fixed key, and any text sealed and opened again.
#include "FuzzInput.h"

#include <Shared/Security/FieldEncryptor.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace FieldEncryptor = OrvoKeyboard::FieldEncryptor;
    const QByteArray key(32, '\x5a');
    const QString value = QString::fromUtf8(FuzzInput::bytes(data, size));
    const std::optional<QString> opened = FieldEncryptor::decrypt(value, key);
    FuzzInput::check(value.startsWith(FieldEncryptor::prefix) || opened == value, "plain text unchanged");

    if (value.isEmpty() || value.startsWith(FieldEncryptor::prefix))
        return 0;
    const std::optional<QString> sealed = FieldEncryptor::encrypt(value, key);
    FuzzInput::check(sealed && sealed->startsWith(FieldEncryptor::prefix), "sealed");
    FuzzInput::check(FieldEncryptor::decrypt(sealed, key) == value, "seal round trip");
    FuzzInput::check(!FieldEncryptor::decrypt(sealed, QByteArray(32, '\x00')), "another key opens nothing");
    return 0;
}

#pragma once

#include <exception>

namespace OrvoKeyboardHelper {

class DictationRetry;
class OverlayPresenter;

// Tells the user that a dictation whose text they saw arrive was not kept: the store, or the lock its
// statistics take, refused its record because the disk is full, read-only or not the user's to write. A
// prompt that offers the text, which went into no field, keeps it and says so within it; an error popup
// whose retry saves the dictation again stays; else an error popup says it. Other failures tell nothing
// (the saver logs them).
namespace UnkeptDictationNotice {

void tell(OverlayPresenter& overlayPresenter, const DictationRetry& retry, const std::exception_ptr& error);

} // namespace UnkeptDictationNotice
} // namespace OrvoKeyboardHelper

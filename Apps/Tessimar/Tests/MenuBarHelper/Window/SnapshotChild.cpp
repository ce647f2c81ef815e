// The helper's clipboard snapshot child mode, in a program of its own for the tests (the helper's own
// executable runs it the same way, first thing in main()).
#include <Services/PasteboardSnapshotProcess.h>

int main(int argc, char** argv) {
    return OrvoKeyboardHelper::PasteboardSnapshotProcess::runIfRequested(argc, argv) ? 0 : 2;
}

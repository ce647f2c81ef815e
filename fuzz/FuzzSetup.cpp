// Linked into every fuzz target.
#include <CommonKit/LogKit.h>

// Logging off: a parser's failure logs would drown the fuzzer's output and slow it down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CommonKit::LogKit::shared().setEnabled(false);
    return 0;
}

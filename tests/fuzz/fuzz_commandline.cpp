/*
 * libFuzzer entry point handing each input to the command-line property check.
 */
#include "fuzz/fuzzchecks.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
    pv::fuzz::checkCommandLine(data, size);
    return 0;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

// A property of the code under fuzzing that must hold for every input: a violation is a finding,
// reported with its place and the condition, and ends the run so that the input is kept.
#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, \
                         #condition);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (false)

// Where targets keep their scratch files: memory when the machine offers it, since a disk file
// system may flush a file rewritten from empty on every close, which costs milliseconds a run.
inline const char* ScratchDirectory() {
    return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// The entry point every target defines, as libFuzzer calls it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

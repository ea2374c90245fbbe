// Which input sets the exhaustive tests take. Where they run many times
// slower than a native release build, under the sanitizers or under an
// emulator, they take smaller ones, which still reach every lane, buffer end
// and sequence length the full ones do; see tests/README.md.
#pragma once

#include <cstdlib>
#include <cstring>

namespace vok_test {

// True in a build without NDEBUG (the sanitizer build) and wherever
// VOK_TEST_SMALL_INPUTS is set to 1, as the arm64 build under qemu does.
inline bool small_inputs() {
#ifdef NDEBUG
    static const bool asked = [] {
        const char* setting = std::getenv("VOK_TEST_SMALL_INPUTS");
        return setting != nullptr && std::strcmp(setting, "1") == 0;
    }();
    return asked;
#else
    return true;
#endif
}

}  // namespace vok_test

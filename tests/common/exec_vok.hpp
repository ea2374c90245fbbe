// Replaces a forked child with the built vok binary; VOK_BINARY names it.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace vok_test {

// Runs vok with these words after the program name; ends the child with 127 when it cannot start.
[[noreturn]] inline void exec_vok(const std::vector<std::string>& args) {
    std::vector<std::string> words = args;
    std::vector<char*> argv{const_cast<char*>(VOK_BINARY)};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(VOK_BINARY, argv.data());
    _exit(127);
}

}  // namespace vok_test

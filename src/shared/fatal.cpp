#include "shared/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace vok {

namespace {

void exit_process(int status) { std::exit(status); }

ExitRoutine exit_routine = exit_process;

}  // namespace

void set_exit_routine(ExitRoutine routine) { exit_routine = routine; }

void end_process(int status) {
    exit_routine(status);
    std::abort();  // an exit routine that returns is a harness bug
}

void fail(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    end_process(1);
}

void fail_pair(const char* first, const char* second) {
    std::fprintf(stderr, "%s%s\n", first, second);
    end_process(1);
}

}  // namespace vok

// A named output is as private as its input: the input's read, write and
// execute bits, never setuid, setgid or sticky, less the umask; from the
// standard input, 0666 less the umask.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_vok.hpp"

using namespace vok_test;

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(OutputMode, TheInputsPermissionBitsLessTheUmask) {
    struct Case {
        mode_t input_mode;  // 0 for the standard input
        int umask;
        mode_t output_mode;
    };
    // the input's mode (0: the standard input), the umask, the output's mode
    const std::vector<Case> cases = {
        {0600, 022, 0600}, {0600, 077, 0600}, {0755, 022, 0755}, {0755, 077, 0700}, {0640, 0, 0640},
        {0444, 022, 0444}, {04755, 022, 0755}, {02750, 027, 0750}, {01777, 0, 0777}, {0, 022, 0644},
        {0, 077, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "input " << c.input_mode << ", umask " << c.umask);
        TempDir dir;
        write_file(dir.file("in.txt"), "a\x01\n");
        if (c.input_mode != 0) set_mode(dir.file("in.txt"), c.input_mode);
        RunRequest request;
        request.args = c.input_mode != 0 ? std::vector<std::string>{"/_q", "in.txt", "out.txt"}
                                         : std::vector<std::string>{"/_qi", "out.txt"};
        request.stdin_bytes = "a\x01\n";
        request.cwd = dir.path();
        request.umask = c.umask;
        const RunResult r = run_vok(request);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(dir.file("out.txt")), "a\n");
        EXPECT_EQ(mode_of(dir.file("out.txt")), c.output_mode) << std::oct << mode_of(dir.file("out.txt"));
    }
}

}  // namespace

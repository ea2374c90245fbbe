// More than 4 GiB through `vok /i` from a generator, nothing stored on disk:
// every count must stay exact past 2^31 and 2^32.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec_vok.hpp"

namespace {

// One repetition: 2 CR LF pairs, a lone CR, a lone LF and ten 'a's. It starts
// with CR and ends with LF, so no pair forms across repetitions.
const std::string pattern = "\r\naaaa\raaa\naaa\r\n";
constexpr long block_patterns = 65536;  // 1 MiB a write
constexpr long blocks = 4608;           // 4.5 GiB in all
constexpr long repetitions = block_patterns * blocks;

// Writes the pattern `repetitions` times to fd, then ends the process.
[[noreturn]] void generate(int fd) {
    std::string block;
    for (long i = 0; i < block_patterns; ++i) block += pattern;
    for (long b = 0; b < blocks; ++b) {
        for (std::size_t done = 0; done < block.size();) {
            const ssize_t n = write(fd, block.data() + done, block.size() - done);
            if (n <= 0) _exit(2);
            done += static_cast<std::size_t>(n);
        }
    }
    _exit(0);
}

pid_t spawn_generator(int write_end, int read_end) {
    const pid_t pid = fork();
    if (pid == 0) {
        close(read_end);
        generate(write_end);
    }
    return pid;
}

pid_t spawn_vok(const std::vector<std::string>& args, int stdin_fd, int write_end, const std::string& err_path) {
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        const int null_out = open("/dev/null", O_WRONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null_out < 0 || err < 0) _exit(127);
        dup2(stdin_fd, 0);
        dup2(null_out, 1);
        dup2(err, 2);
        close(stdin_fd);
        close(write_end);
        vok_test::exec_vok(args);
    }
    return pid;
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string figures_line(long bytes, long crlf, long cr, long lf) {
    char line[160];
    std::snprintf(line, sizeof line, "(NULL)       %8ld bytes, %6ld CR/LF, %6ld CR, %6ld LF\n", bytes, crlf, cr, lf);
    return line;
}

TEST(HugeInput, CountsStayExactPastFourGiB) {
    char dir_pattern[] = "/tmp/vok-large-XXXXXX";
    ASSERT_NE(mkdtemp(dir_pattern), nullptr);
    const std::string err_path = std::string(dir_pattern) + "/stderr";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A wide pipe spares most of the switches between generator and reader.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    std::fflush(nullptr);
    const pid_t generator = spawn_generator(fds[1], fds[0]);
    // Cutting 'a' leaves CR LF CR LF CR LF of each repetition on the output side.
    const pid_t vok = spawn_vok({"/i", "/x61"}, fds[0], fds[1], err_path);
    close(fds[0]);
    close(fds[1]);
    int vok_status = 0;
    int generator_status = 0;
    ASSERT_EQ(waitpid(vok, &vok_status, 0), vok);
    ASSERT_EQ(waitpid(generator, &generator_status, 0), generator);
    const std::string err = read_whole(err_path);
    std::remove(err_path.c_str());
    rmdir(dir_pattern);

    EXPECT_TRUE(WIFEXITED(generator_status) && WEXITSTATUS(generator_status) == 0) << "generator did not finish";
    ASSERT_TRUE(WIFEXITED(vok_status)) << "vok ended by signal " << WTERMSIG(vok_status);
    EXPECT_EQ(WEXITSTATUS(vok_status), 1);
    const long n = repetitions;
    static_assert(repetitions * 16 > (1L << 32), "the input must pass 4 GiB");
    const std::string expected = figures_line(16 * n, 2 * n, n, n) + figures_line(6 * n, 3 * n, 0, 0) + "\n" +
                                 std::to_string(10 * n) + " specified characters found in '(NULL)'\n";
    EXPECT_EQ(err, expected);
}

}  // namespace

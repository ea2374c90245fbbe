// More than 4 GiB through `vok /i` from a generator, nothing stored on disk:
// every count must stay exact past 2^31 and 2^32.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "run_vok.hpp"

using namespace vok_test;

namespace {

// One repetition: 2 CR LF pairs, a lone CR, a lone LF and ten 'a's. It starts
// with CR and ends with LF, so no pair forms across repetitions.
const std::string pattern = "\r\naaaa\raaa\naaa\r\n";
constexpr long block_patterns = 65536;  // 1 MiB a write
constexpr long blocks = 4608;           // 4.5 GiB in all
constexpr long repetitions = block_patterns * blocks;

// Writes the pattern `repetitions` times to fd.
void generate(int fd) {
    const std::string block = repeated(pattern, block_patterns);
    for (long b = 0; b < blocks; ++b) {
        for (std::size_t done = 0; done < block.size();) {
            const ssize_t n = write(fd, block.data() + done, block.size() - done);
            if (n <= 0) _exit(2);
            done += static_cast<std::size_t>(n);
        }
    }
}

std::string figures_line(long bytes, long crlf, long cr, long lf) {
    char line[160];
    std::snprintf(line, sizeof line, "(NULL)       %8ld bytes, %6ld CR/LF, %6ld CR, %6ld LF\n", bytes, crlf, cr, lf);
    return line;
}

TEST(HugeInput, CountsStayExactPastFourGiB) {
    RunRequest request;
    // Cutting 'a' leaves CR LF CR LF CR LF of each repetition on the output side.
    request.args = {"/i", "/x61"};
    request.stdin_from = StdinFrom::pipe;
    request.stdin_writer = generate;
    request.stdout_to = StdoutTo::file;
    request.stdout_path = "/dev/null";
    request.deadline = std::chrono::minutes(20);
    const RunResult r = run_vok(request);

    EXPECT_TRUE(r.writer_finished) << "generator did not finish";
    ASSERT_EQ(r.signal, 0) << "vok ended by signal " << r.signal;
    EXPECT_EQ(r.status, 1);
    const long n = repetitions;
    static_assert(repetitions * 16 > (1L << 32), "the input must pass 4 GiB");
    const std::string expected = figures_line(16 * n, 2 * n, n, n) + figures_line(6 * n, 3 * n, 0, 0) + "\n" +
                                 std::to_string(10 * n) + " specified characters found in '(NULL)'\n";
    EXPECT_EQ(r.err, expected);
}

}  // namespace

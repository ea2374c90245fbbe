#include "cli/driver.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cli/in_place.hpp"
#include "cli/options.hpp"
#include "filter/filter_loop.hpp"
#include "report/report.hpp"
#include "shared/fatal.hpp"
#include "shared/records.hpp"

namespace vok {

namespace {

// The run's two streams: the standard input reopened on the named input, the
// standard output moved onto the named output. The data path reads and
// writes their descriptors itself; the streams close them.
std::FILE* const input_stream = stdin;
std::FILE* const output_stream = stdout;

// The two buffers, owned for the whole run.
std::uint8_t input_buffer[BUFFER_BYTES];
std::uint8_t output_buffer[BUFFER_BYTES];

InputBuffer input{STDIN_FILENO, input_buffer, ::read};
OutputBuffer output{STDOUT_FILENO, output_buffer, ::write};

bool is_directory(std::FILE* stream) {
    struct stat st;
    return fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reopens the standard input on the named file unless the input is the
// standard input. A folder opens, but cannot be read: it is refused here,
// before the output is created.
void open_input() {
    const RunOptions& o = run_options;
    if (o.from_stdin) return;
    if (std::freopen(o.input_name, "rb", stdin) == nullptr || is_directory(stdin)) {
        fail_pair(o.input_name, " : cannot be opened for input");
    }
}

// The output is as private as the input: the input file's read, write and
// execute bits (never setuid, setgid or sticky), less the umask, as cp makes
// them; from the standard input, 0666 less the umask.
mode_t output_mode() {
    struct stat st;
    if (run_options.from_stdin) return 0666;
    return fstat(STDIN_FILENO, &st) == 0 ? st.st_mode & 0777 : 0600;
}

// Creates the output file exclusively, so an existing name in any form (file,
// unreadable file, directory, dangling link) is never touched and no other
// process can slip a file in between a test and the creation.
void open_output() {
    const RunOptions& o = run_options;
    if (o.to_stdout || o.output_name == nullptr) return;
    const int fd = open(o.output_name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, output_mode());
    if (fd < 0 && errno == EEXIST) fail_pair(o.output_name, " : already exists");
    if (fd < 0) fail_pair(o.output_name, " : cannot be opened for output");
    if (fd == STDOUT_FILENO) return;
    if (dup2(fd, STDOUT_FILENO) < 0) fail_pair(o.output_name, " : cannot be opened for output");
    close(fd);
}

// A run that ends early, through a fatal message, still hands over what the
// output buffer holds, as the end of a process writes out its streams.
void hand_over_at_exit() { hand_over(output); }

// Closes both streams; the standard output is closed even when nothing went
// to it. The last, partial buffer goes out first.
void close_streams() {
    if (std::fclose(input_stream) != 0) fail("fail to close input stream");
    const bool handed_over = hand_over(output);
    if (std::fclose(output_stream) != 0 || !handed_over) fail("fail to close output stream");
}

}  // namespace

int filter_main(int argc, char** argv) {
    parse_command_line(argc, argv);
    // The per-action lines number lines; the summary may show none.
    run_options.line_ends_unshown = !summary_shows_line_ends() && !run_options.report_actions;
    if (run_options.show_table) show_cut_table(*run_options.active_table);
    if (run_options.in_place) return clean_in_place(input, output);
    open_input();
    open_output();
    std::atexit(hand_over_at_exit);
    run_filter_loop(input, output);
    close_streams();
    print_summary();
    return filter_state.cut_count != 0 ? 1 : 0;
}

}  // namespace vok

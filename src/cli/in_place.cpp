#include "cli/in_place.hpp"

#include <fcntl.h>
#include <linux/limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "filter/filter_loop.hpp"
#include "report/report.hpp"
#include "shared/fatal.hpp"
#include "shared/records.hpp"

// Each file is filtered by a child process of its own. A fatal message of the
// pass (a read or write error) ends the process it happens in, as in every
// run; in the child, that ends the one file, and this process, which made the
// new file and alone may give it the original's name, removes it and goes on
// with the next. The filter and its fatal paths stay as they are, and a failed
// pass can leave nothing half-done here. The child hands its counters back
// through a shared page; this process prints the report once the file is
// replaced, so that no report claims a change that did not happen.

namespace vok {

namespace {

// The new file of the file being cleaned, for the exit and signal paths: the
// folder, its name there, and whether it exists. The handler reads them, so
// they are set with the caught signals blocked.
int temporary_folder = -1;
char temporary_name[NAME_MAX + 1];
volatile sig_atomic_t temporary_exists = 0;
volatile sig_atomic_t pass_process = 0;  // the child filtering now, or 0

const int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
bool signal_caught[std::size(caught_signals)];

void remove_temporary() {
    if (temporary_exists == 0) return;
    unlinkat(temporary_folder, temporary_name, 0);
    temporary_exists = 0;
}

// Async-signal-safe: SA_RESETHAND has put back the default action and
// SA_NODEFER lets the raised signal end the process at once.
extern "C" void on_caught_signal(int sig) {
    if (pass_process != 0) kill(static_cast<pid_t>(pass_process), SIGKILL);
    remove_temporary();
    raise(sig);
}

void remove_temporary_at_exit() { remove_temporary(); }

// A signal ignored when vok started (nohup) stays ignored.
void catch_signals() {
    for (std::size_t i = 0; i < std::size(caught_signals); ++i) {
        struct sigaction old {};
        if (sigaction(caught_signals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction act {};
        act.sa_handler = on_caught_signal;
        act.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&act.sa_mask);
        signal_caught[i] = sigaction(caught_signals[i], &act, nullptr) == 0;
    }
}

void restore_default_signals() {
    for (std::size_t i = 0; i < std::size(caught_signals); ++i) {
        if (signal_caught[i]) signal(caught_signals[i], SIG_DFL);
    }
}

sigset_t caught_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : caught_signals) sigaddset(&set, sig);
    return set;
}

void block_signals() {
    const sigset_t set = caught_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void unblock_signals() {
    const sigset_t set = caught_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Ends this process by the signal that ended the pass, the new file removed.
[[noreturn]] void die_of(int sig) {
    remove_temporary();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    std::abort();
}

// What the child leaves in the shared page.
struct PassResult {
    FilterState state;
    int finished;  // the pass ran to its end and the new file holds all of it
};

PassResult* pass_result = nullptr;

// The file being cleaned: the name as given, its folder and its name there,
// what it was when opened, and the descriptors.
struct Target {
    const char* name;
    char folder_path[PATH_MAX];
    char base[NAME_MAX + 1];
    int folder = -1;
    int original = -1;
    int temporary = -1;
    struct stat was {};
};

// One line for a file that is left as it was; returns the status it gives.
int left_as_it_was(const Target& t, const char* reason) {
    std::fprintf(stderr, "%s : left as it was, %s\n", t.name, reason);
    return 1;
}

int cannot_open(const Target& t) {
    std::fprintf(stderr, "%s : cannot be opened for input\n", t.name);
    return 1;
}

// The folder and the name in it; false when either is longer than the
// system takes, so that it could not be opened anyway.
bool split_name(Target& t) {
    const char* slash = std::strrchr(t.name, '/');
    const char* base = slash == nullptr ? t.name : slash + 1;
    const std::size_t folder_length = slash == nullptr ? 1 : slash == t.name ? 1 : static_cast<std::size_t>(slash - t.name);
    if (folder_length >= sizeof t.folder_path || std::strlen(base) >= sizeof t.base) return false;
    std::memcpy(t.folder_path, slash == nullptr ? "." : t.name, folder_length);
    t.folder_path[folder_length] = '\0';
    std::strcpy(t.base, base);
    return true;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Why a file that the name reaches is not cleaned, or nullptr when it may be.
const char* refusal(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISREG(st.st_mode)) return "it is no regular file";
    if (st.st_nlink != 1) return "it has more than one hard link";
    return nullptr;
}

// Opens the folder and the file itself, never through a link; the file is
// looked at before it is opened, so that no device or FIFO is opened at all.
// Returns 0 when the file may be cleaned, else the status of its line.
int open_original(Target& t) {
    if (!split_name(t)) return cannot_open(t);
    struct stat st;
    if (t.base[0] == '\0') return stat(t.name, &st) == 0 ? left_as_it_was(t, "it is no regular file") : cannot_open(t);
    t.folder = open(t.folder_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (t.folder < 0 || fstatat(t.folder, t.base, &st, AT_SYMLINK_NOFOLLOW) != 0) return cannot_open(t);
    if (const char* why = refusal(st)) return left_as_it_was(t, why);
    t.original = openat(t.folder, t.base, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (t.original < 0 || fstat(t.original, &t.was) != 0) return cannot_open(t);
    if (!same_file(st, t.was)) return left_as_it_was(t, "it changed while it was cleaned");
    if (const char* why = refusal(t.was)) return left_as_it_was(t, why);
    return 0;
}

// ".NAME.vok-" and six random letters; a long NAME is shortened to fit. The
// letters need not be secret, only hard to guess ahead: an existing name is
// skipped anyway, so without getrandom the attempt number varies them.
void choose_temporary_name(const Target& t, int attempt) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[6] = {};
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
        const unsigned long mix = static_cast<unsigned long>(getpid()) * 2654435761UL + static_cast<unsigned long>(attempt);
        for (std::size_t i = 0; i < sizeof noise; ++i) noise[i] = static_cast<unsigned char>(mix >> (i * 5));
    }
    const std::size_t room = NAME_MAX - std::strlen("..vok-XXXXXX");
    char suffix[sizeof noise + 1];
    for (std::size_t i = 0; i < sizeof noise; ++i) suffix[i] = letters[noise[i] % (sizeof letters - 1)];
    suffix[sizeof noise] = '\0';
    std::snprintf(temporary_name, sizeof temporary_name, ".%.*s.vok-%s", static_cast<int>(room), t.base, suffix);
}

// Creates the new file exclusively, mode 0600, trying other names while one
// exists: an existing file of that name, or a link there, is never touched.
bool create_temporary(Target& t) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        choose_temporary_name(t, attempt);
        block_signals();
        t.temporary = openat(t.folder, temporary_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const int error = errno;
        if (t.temporary >= 0) {
            temporary_folder = t.folder;
            temporary_exists = 1;
        }
        unblock_signals();
        if (t.temporary >= 0) return true;
        if (error != EEXIST) return false;
    }
    return false;
}

void discard_temporary() {
    block_signals();
    remove_temporary();
    unblock_signals();
}

// The child's whole life: the ordinary pass from the original into the new
// file, its last buffer handed over, the counters left in the shared page.
[[noreturn]] void run_pass(const Target& t, InputBuffer& input, OutputBuffer& output) {
    temporary_exists = 0;  // the new file is the parent's to remove
    restore_default_signals();
    unblock_signals();
    input = InputBuffer{t.original, input.data, input.read_call};
    output = OutputBuffer{t.temporary, output.data, output.write_call};
    run_filter_loop(input, output);
    if (!hand_over(output)) fail("fail to close output stream");
    pass_result->state = filter_state;
    pass_result->finished = 1;
    _exit(0);
}

// Runs the pass in a child and waits for it; true when it finished, with its
// counters in filter_state. A pass ended by a signal ends this process by it.
bool filter_into_temporary(Target& t, InputBuffer& input, OutputBuffer& output, int& status) {
    filter_state = FilterState{};
    pass_result->finished = 0;
    std::fflush(nullptr);
    block_signals();
    const pid_t child = fork();
    if (child == 0) run_pass(t, input, output);
    pass_process = child > 0 ? child : 0;
    unblock_signals();
    if (child < 0) {
        status = left_as_it_was(t, "no process can be started to clean it");
        return false;
    }
    int wstatus = 0;
    while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    pass_process = 0;
    if (WIFSIGNALED(wstatus)) die_of(WTERMSIG(wstatus));
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 || pass_result->finished == 0) {
        status = left_as_it_was(t, "its cleaning failed");
        return false;
    }
    filter_state = pass_result->state;
    return true;
}

bool changed_anything() {
    const FilterState& s = filter_state;
    return s.cut_count != 0 || s.cr_converted != 0 || s.lf_converted != 0 || s.cr_removed != 0;
}

// The list of a file's extended attribute names, and one value, each as
// large as Linux lets them be, so that any attribute a file has fits.
char attribute_names[XATTR_LIST_MAX];
char attribute_value[XATTR_SIZE_MAX];
char present_value[XATTR_SIZE_MAX];

// Every extended attribute: ACLs (system.posix_acl_access) and security
// labels are among them. One that the new file already holds as it is (a
// security label given to every new file) is not set again, which could be
// refused. A file system without them has none to copy.
bool copy_extended_attributes(int from, int to) {
    const ssize_t listed = flistxattr(from, attribute_names, sizeof attribute_names);
    if (listed < 0) return errno == ENOTSUP;
    const std::size_t names_size = static_cast<std::size_t>(listed);
    for (std::size_t at = 0; at < names_size; at += std::strlen(attribute_names + at) + 1) {
        const char* const name = attribute_names + at;
        const ssize_t size = fgetxattr(from, name, attribute_value, sizeof attribute_value);
        if (size < 0) return false;
        const ssize_t present = fgetxattr(to, name, present_value, sizeof present_value);
        if (present == size && std::memcmp(present_value, attribute_value, static_cast<std::size_t>(size)) == 0) continue;
        if (fsetxattr(to, name, attribute_value, static_cast<std::size_t>(size), 0) != 0) return false;
    }
    return true;
}

bool same_content_time(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Gives the new file everything of the original but its content, in the
// order that keeps each: the owner first (a chown clears setuid, setgid and
// file capabilities), then the mode, then the extended attributes; then
// checks what it got. Returns the reason it cannot, or nullptr.
const char* copy_ownership(const Target& t) {
    const struct stat& was = t.was;
    if (fchown(t.temporary, was.st_uid, was.st_gid) != 0) return "its owner or group cannot be kept";
    if (fchmod(t.temporary, was.st_mode & 07777) != 0) return "its mode cannot be kept";
    if (!copy_extended_attributes(t.original, t.temporary)) return "its extended attributes cannot be copied";
    struct stat now;
    if (fstat(t.temporary, &now) != 0 || now.st_uid != was.st_uid || now.st_gid != was.st_gid ||
        (now.st_mode & 07777) != (was.st_mode & 07777)) {
        return "its owner, group or mode cannot be kept";
    }
    return nullptr;
}

// Makes the rename itself durable, so that a crash right after it finds the
// new content under the name rather than the old. The file is already safe
// either way, so a folder that cannot be synced is no failure.
void sync_folder(const Target& t) {
    const int folder = openat(t.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    fsync(folder);
    close(folder);
}

// The new file takes the name, if the name still is the file that was read
// and that file was not written meanwhile. Returns the reason it cannot.
const char* replace_original(const Target& t) {
    if (fsync(t.temporary) != 0) return "the new file cannot be written to the disk";
    struct stat named, original_now;
    if (fstatat(t.folder, t.base, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(named, t.was) ||
        named.st_nlink != 1 || fstat(t.original, &original_now) != 0 || !same_content_time(original_now, t.was)) {
        return "it changed while it was cleaned";
    }
    block_signals();
    const bool renamed = renameat(t.folder, temporary_name, t.folder, t.base) == 0;
    if (renamed) temporary_exists = 0;
    unblock_signals();
    if (!renamed) return "the new file cannot take its name";
    sync_folder(t);
    return nullptr;
}

void print_file_summary(const char* name) {
    RunOptions& o = run_options;
    o.input_name = name;
    o.output_name = name;
    o.long_names = std::strlen(name) > 12;
    print_summary();
}

// Cleans one file; returns 1 when a byte was cut or the file was left
// because of a failure, else 0.
int clean_file(const char* name, InputBuffer& input, OutputBuffer& output) {
    Target t;
    t.name = name;
    int status = open_original(t);
    if (status == 0 && !create_temporary(t)) status = left_as_it_was(t, "no new file can be made beside it");
    if (status == 0 && filter_into_temporary(t, input, output, status)) {
        const char* why = nullptr;
        if (changed_anything() && (why = copy_ownership(t)) == nullptr) why = replace_original(t);
        if (why == nullptr) {
            print_file_summary(name);
            status = filter_state.cut_count != 0 ? 1 : 0;
        } else {
            status = left_as_it_was(t, why);
        }
    }
    discard_temporary();  // a file that changed nothing keeps its inode, times and links
    for (const int fd : {t.temporary, t.original, t.folder}) {
        if (fd >= 0) close(fd);
    }
    return status;
}

}  // namespace

int clean_in_place(InputBuffer& input, OutputBuffer& output) {
    void* const page = mmap(nullptr, sizeof(PassResult), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) fail("no memory can be shared with the cleaning process");
    pass_result = static_cast<PassResult*>(page);
    catch_signals();
    std::atexit(remove_temporary_at_exit);
    int status = 0;
    for (int i = 0; i < run_options.in_place_count; ++i) {
        if (clean_file(run_options.in_place_names[i], input, output) != 0) status = 1;
    }
    return status;
}

}  // namespace vok

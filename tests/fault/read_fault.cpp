// Preloaded into vok by the end-to-end tests (LD_PRELOAD) to give it a read
// error that no file system here gives on demand: once VOK_READ_FAULT_AFTER
// bytes have been read from regular files, every further read of a regular
// file fails with EIO. Other descriptors read as usual.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

long bytes_read = 0;

long fault_after() {
    static const long after = [] {
        const char* setting = std::getenv("VOK_READ_FAULT_AFTER");
        return setting == nullptr ? -1L : std::atol(setting);
    }();
    return after;
}

bool is_regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

extern "C" ssize_t read(int fd, void* bytes, size_t size) {
    static const auto next_read = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
    const bool counted = fault_after() >= 0 && is_regular(fd);
    if (counted && bytes_read >= fault_after()) {
        errno = EIO;
        return -1;
    }
    const ssize_t n = next_read(fd, bytes, size);
    if (counted && n > 0) bytes_read += n;
    return n;
}

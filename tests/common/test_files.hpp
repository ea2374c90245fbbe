// Files and folders for any test: a temporary folder, whole-file reads and
// writes, and records of a folder to compare before and after a run.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vok_test {

// A fresh empty folder (mode 0700) below `parent`, removed with everything in
// it when the object dies.
class TempDir {
public:
    explicit TempDir(const std::string& parent = std::filesystem::temp_directory_path().string()) {
        std::string pattern = parent + "/vok-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror(pattern.c_str());
            std::abort();
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Give back what a test may have taken away, so the folder can go.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// `times` copies of `unit`.
inline std::string repeated(const std::string& unit, std::size_t times) {
    std::string text;
    text.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
}

inline void write_file(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << "cannot create " << path;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            FAIL() << "cannot write " << path;
        }
        done += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(close(fd), 0) << "cannot write " << path;
}

// The bytes of a file, or nothing when this user may not read it.
inline std::optional<std::string> try_read_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
    close(fd);
    if (n < 0) return std::nullopt;
    return bytes;
}

// The bytes of a file; fails the current test when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::optional<std::string> bytes = try_read_file(path);
    if (!bytes) {
        ADD_FAILURE() << "cannot read " << path;
        return "";
    }
    return *bytes;
}

// Whether anything, even a dangling link, has this name.
inline bool file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline void make_symlink(const std::string& target, const std::string& link) {
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

inline void set_mode(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }

// Every entry of a folder by name: the bytes of a regular file, or "<not a regular file>".
using Files = std::map<std::string, std::string>;

inline Files dir_files(const std::string& dir) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.is_regular_file() ? read_file(entry.path().string()) : "<not a regular file>";
    }
    return files;
}

// One entry's kind and mode, size, modification time, and content or link target.
inline std::string describe_entry(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "<gone>";
    const std::string d = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) return d + " file:" + try_read_file(path).value_or("<unreadable>");
    if (S_ISLNK(st.st_mode)) return d + " link:" + std::filesystem::read_symlink(path).string();
    return d;
}

// Every entry below a folder (the folder itself as "."), described so that any change shows.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot snapshot(const std::string& dir) {
    Snapshot s;
    s["."] = describe_entry(dir);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string path = entry.path().string();
        s[path.substr(dir.size() + 1)] = describe_entry(path);
    }
    return s;
}

}  // namespace vok_test

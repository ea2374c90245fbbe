// Text in the encodings the masks know, for the end-to-end tests: UTF-8 text
// cut into its characters, and whole conversions by the C library.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

namespace vok_test {

// The characters of well-formed UTF-8 text, each as its bytes.
inline std::vector<std::string> utf8_characters(const std::string& utf8) {
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char first = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
        pieces.push_back(utf8.substr(i, length));
        i += length;
    }
    return pieces;
}

// The bytes converted by the C library from one charset to another, the shift
// back to the initial state included; nothing when it cannot convert them all.
inline std::optional<std::string> converted(const std::string& bytes, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string src = bytes;
    std::string out(4 * bytes.size() + 16, '\0');
    char* in_ptr = src.data();
    std::size_t in_left = src.size();
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    const bool done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1) &&
                      iconv(cd, nullptr, nullptr, &out_ptr, &out_left) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!done || in_left != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(out_ptr - out.data()));
    return out;
}

}  // namespace vok_test

// The data path's own reads and writes: the input and the output each go
// through one 16 KiB buffer with read(2) and write(2). The output is handed
// over in writes of exactly one full buffer, each made when one more byte
// must go into a full buffer, and the last, partial one when it is finished,
// so a full disk ends the run at the same byte with the same message.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace vok {

// The size of each of the two buffers, and so of every full write.
constexpr std::size_t BUFFER_BYTES = 16384;

// The system calls the buffers use; the tests put in their own.
using ReadCall = ssize_t (*)(int fd, void* bytes, std::size_t size);
using WriteCall = ssize_t (*)(int fd, const void* bytes, std::size_t size);

// The program's buffers hold BUFFER_BYTES; a test may give a buffer of
// fewer, so that short inputs cross its ends.
struct InputBuffer {
    int fd;
    std::uint8_t* data;
    ReadCall read_call;
    std::size_t capacity = BUFFER_BYTES;  // the most one read asks for
    std::size_t pos = 0;  // the next byte to take
    std::size_t end = 0;  // past the last byte read
    bool ended = false;   // read gave no more bytes, or failed
    bool failed = false;  // a read failed
};

struct OutputBuffer {
    int fd;
    std::uint8_t* data;
    WriteCall write_call;
    std::size_t capacity = BUFFER_BYTES;
    std::size_t used = 0;
    bool refused = false;  // a write failed: nothing more is handed over
};

// Reads the next block into the used-up buffer; false once the input has
// ended, for good. A failed read ends the input after the bytes before it.
bool refill(InputBuffer& in);

// The next input byte, or -1 at the end of the input.
[[gnu::always_inline]] inline long next_byte(InputBuffer& in) {
    if (__builtin_expect(in.pos == in.end, 0) && !refill(in)) return -1;
    return in.data[in.pos++];
}

// Gives back c, the byte next_byte returned last (or -1, which needs nothing).
[[gnu::always_inline]] inline void unread_byte(InputBuffer& in, long c) {
    if (c >= 0) in.pos -= 1;
}

// Writes the buffered bytes out and empties the buffer; false when a write
// is refused, after which the buffer's bytes are dropped and nothing more
// is written.
bool hand_over(OutputBuffer& out);

}  // namespace vok

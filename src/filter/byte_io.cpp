/*
 * Moves blocks between the descriptors and the two buffers, repeating calls that a signal
 * interrupted; the end of the input and a refused write are remembered, so later calls return
 * false without another system call.
 */
#include "filter/byte_io.hpp"

#include <cerrno>

namespace vok {

bool refill(InputBuffer& in) {
    if (in.ended) return false;
    ssize_t n;
    do {
        n = in.read_call(in.fd, in.data, in.capacity);
    } while (n < 0 && errno == EINTR);
    in.pos = 0;
    in.end = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (n > 0) return true;
    in.ended = true;
    in.failed = n < 0;
    return false;
}

bool hand_over(OutputBuffer& out) {
    if (out.refused) return false;
    std::size_t done = 0;
    while (done < out.used) {
        const ssize_t n = out.write_call(out.fd, out.data + done, out.used - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing would never finish: taken as refused.
        if (n <= 0) {
            out.refused = true;
            out.used = 0;
            return false;
        }
        // A short write only moves done on: if 10000 of 16384 bytes are taken, the next turn
        // offers the remaining 6384.
        done += static_cast<std::size_t>(n);
    }
    out.used = 0;
    return true;
}

}  // namespace vok

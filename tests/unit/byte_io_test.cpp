// byte_io: the data path's own reads and writes, through calls that take or
// give a few bytes at a time, are interrupted before they move a byte, take
// nothing, or fail; what reaches the output and what the loop reads must be
// the bytes, in order, all of them, or the failure must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter/byte_io.hpp"
#include "unit_support.hpp"

namespace {

using namespace vok_test;
using vok::BUFFER_BYTES;

// How the fake system call of a test behaves: each call moves at most `most`
// bytes; with `interrupted`, every call that would move bytes first fails
// once with EINTR; once `fails_after` bytes have moved, every call fails with
// `fault` (0 for a write that returns 0, taking nothing).
struct CallScript {
    std::size_t most = BUFFER_BYTES;
    bool interrupted = false;
    std::size_t fails_after = SIZE_MAX;
    int fault = EIO;
};

// The state of the fake call in use; the buffers take plain function pointers.
struct FakeCall {
    CallScript script;
    std::string bytes;      // what the writes took, or what the reads give
    std::size_t moved = 0;  // bytes the calls moved so far
    bool interrupt_next = true;
    long calls = 0;
    long interruptions = 0;
} fake;

// Whether the call fails now; sets errno and the result when it does.
bool call_fails(ssize_t& result) {
    fake.calls += 1;
    if (fake.moved >= fake.script.fails_after) {
        errno = fake.script.fault;
        result = fake.script.fault == 0 ? 0 : -1;
        return true;
    }
    if (fake.script.interrupted && fake.interrupt_next) {
        fake.interrupt_next = false;
        fake.interruptions += 1;
        errno = EINTR;
        result = -1;
        return true;
    }
    fake.interrupt_next = true;
    return false;
}

std::size_t call_size(std::size_t size) {
    std::size_t n = std::min(size, fake.script.most);
    if (fake.script.fails_after != SIZE_MAX) n = std::min(n, fake.script.fails_after - fake.moved);
    return n;
}

ssize_t scripted_write(int, const void* bytes, std::size_t size) {
    ssize_t result;
    if (call_fails(result)) return result;
    const std::size_t n = call_size(size);
    fake.bytes.append(static_cast<const char*>(bytes), n);
    fake.moved += n;
    return static_cast<ssize_t>(n);
}

ssize_t scripted_read(int, void* bytes, std::size_t size) {
    ssize_t result;
    if (call_fails(result)) return result;
    const std::size_t n = call_size(std::min(size, fake.bytes.size() - fake.moved));
    std::memcpy(bytes, fake.bytes.data() + fake.moved, n);
    fake.moved += n;
    return static_cast<ssize_t>(n);
}

void start_fake(const CallScript& script, std::string bytes = "") {
    fake = FakeCall{};
    fake.script = script;
    fake.bytes = std::move(bytes);
}

// Bytes that differ from their neighbours over a long stretch, so that a
// piece written from the wrong place, twice or not at all shows.
std::string numbered_bytes(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return text;
}

std::string script_text(const CallScript& s) {
    return "at most " + std::to_string(s.most) + " bytes a call" + (s.interrupted ? ", each interrupted first" : "");
}

// The calls that move every byte in the end, a few at a time or interrupted.
const std::vector<CallScript> completing_calls = {
    {1, false}, {3, false}, {1, true}, {5, true}, {BUFFER_BYTES - 1, false}, {BUFFER_BYTES, true},
};

class ByteIo : public InProcessTest {};

TEST_F(ByteIo, HandOverWritesEveryByteOnceInOrderThroughShortAndInterruptedWrites) {
    static std::uint8_t data[BUFFER_BYTES];
    for (const CallScript& script : completing_calls) {
        for (std::size_t used : {std::size_t{1}, std::size_t{7}, BUFFER_BYTES}) {
            SCOPED_TRACE(script_text(script) + ", " + std::to_string(used) + " bytes buffered");
            const std::string text = numbered_bytes(used);
            std::memcpy(data, text.data(), used);
            start_fake(script);
            vok::OutputBuffer out{1, data, scripted_write};
            out.used = used;
            EXPECT_TRUE(vok::hand_over(out));
            EXPECT_TRUE(fake.bytes == text) << "wrote " << fake.bytes.size() << " bytes, not the buffer's " << used;
            EXPECT_EQ(out.used, 0u);
            EXPECT_FALSE(out.refused);
            if (script.interrupted) {
                EXPECT_GT(fake.interruptions, 0);
            }
        }
    }
}

// A write that fails, or takes nothing, after part of the buffer went out:
// the rest is dropped, nothing more is handed over, and no write is tried.
TEST_F(ByteIo, AWriteThatFailsOrTakesNothingMidwayRefusesTheRest) {
    static std::uint8_t data[BUFFER_BYTES];
    const std::string text = numbered_bytes(100);
    std::memcpy(data, text.data(), text.size());
    // at most a call, interrupted, bytes taken before the fault, the fault
    const std::vector<CallScript> scripts = {
        {BUFFER_BYTES, false, 0, ENOSPC}, {3, true, 10, ENOSPC}, {4, false, 9, 0}, {BUFFER_BYTES, true, 0, 0},
    };
    for (const CallScript& script : scripts) {
        SCOPED_TRACE(script_text(script) + ", the fault after " + std::to_string(script.fails_after) + " bytes (errno " +
                     std::to_string(script.fault) + ")");
        start_fake(script);
        vok::OutputBuffer out{1, data, scripted_write};
        out.used = text.size();
        EXPECT_FALSE(vok::hand_over(out));
        EXPECT_EQ(fake.bytes, text.substr(0, script.fails_after));
        EXPECT_TRUE(out.refused);
        EXPECT_EQ(out.used, 0u);
        const long calls = fake.calls;
        out.used = 5;
        EXPECT_FALSE(vok::hand_over(out));
        EXPECT_EQ(fake.calls, calls) << "a refused output is written to again";
    }
}

// The input read to its end through next_byte, the reads giving a few bytes
// at a time or being interrupted: every byte once, in order, then the end,
// not a failure.
TEST_F(ByteIo, ReadsGiveEveryByteThroughShortAndInterruptedReads) {
    static std::uint8_t data[BUFFER_BYTES];
    for (const CallScript& script : completing_calls) {
        for (std::size_t size : {std::size_t{0}, std::size_t{1}, BUFFER_BYTES, 2 * BUFFER_BYTES + 3}) {
            SCOPED_TRACE(script_text(script) + ", " + std::to_string(size) + " bytes of input");
            const std::string text = numbered_bytes(size);
            start_fake(script, text);
            vok::InputBuffer in{0, data, scripted_read};
            std::string got;
            for (long c; (c = vok::next_byte(in)) >= 0;) got.push_back(static_cast<char>(c));
            EXPECT_TRUE(got == text) << "read " << got.size() << " bytes, want " << text.size();
            EXPECT_TRUE(in.ended);
            EXPECT_FALSE(in.failed) << "an interrupted read ended the input as failed";
            EXPECT_FALSE(vok::refill(in)) << "an ended input reads again";
            if (script.interrupted && size > 0) {
                EXPECT_GT(fake.interruptions, 0);
            }
        }
    }
}

TEST_F(ByteIo, AFailedReadEndsTheInputAfterTheBytesBeforeIt) {
    static std::uint8_t data[BUFFER_BYTES];
    const std::string text = numbered_bytes(50);
    for (const CallScript& script : {CallScript{3, true, 20, EIO}, CallScript{BUFFER_BYTES, false, 0, EIO}}) {
        SCOPED_TRACE(script_text(script) + ", failing after " + std::to_string(script.fails_after) + " bytes");
        start_fake(script, text);
        vok::InputBuffer in{0, data, scripted_read};
        std::string got;
        for (long c; (c = vok::next_byte(in)) >= 0;) got.push_back(static_cast<char>(c));
        EXPECT_EQ(got, text.substr(0, script.fails_after));
        EXPECT_TRUE(in.ended);
        EXPECT_TRUE(in.failed);
        const long calls = fake.calls;
        EXPECT_FALSE(vok::refill(in));
        EXPECT_EQ(fake.calls, calls) << "a failed input is read again";
    }
}

}  // namespace

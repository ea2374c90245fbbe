/*
 * Runs the filter one step at a time, to give a reference result. The byte roles are assigned
 * first, then the loop for the options in force runs over the two buffers.
 */
#include "byte_loop.hpp"

#include "filter/byte_step.hpp"
#include "filter/compiled_loops.hpp"
#include "filter/kanji.hpp"
#include "filter/loop_step.hpp"
#include "shared/fatal.hpp"
#include "shared/records.hpp"

namespace vok_test {

namespace {

struct ByteLoop {
    template <vok::KanjiMode MODE, vok::StepFlags FLAGS>
    static void loop(vok::InputBuffer& input, vok::OutputBuffer& output) {
        vok::LoopCounters k = vok::load_counters();
        for (;;) {
            // Refilling waits until the buffer is used up; when resume_sequence returns false, the
            // emptiness test comes round again before any step.
            if (input.pos == input.end) {
                if (!vok::refill(input)) break;
                if (!vok::resume_sequence<FLAGS>(input, output, k)) continue;
            }
            vok::take_step<MODE, FLAGS>(input, output, k);
        }
        // Works on the local counters, so it must come before they are stored.
        vok::end_input<FLAGS>(output, k);
        vok::store_counters(k);
    }
};

}  // namespace

void run_byte_loop(vok::InputBuffer& input, vok::OutputBuffer& output) {
    const vok::RunOptions& o = vok::run_options;
    vok::assign_byte_roles(*o.active_table, o.kanji_mode, o.cut_escapes);
    vok::loop_in_force<ByteLoop>()(input, output);
    if (input.failed) vok::fail("read error happened");
}

}  // namespace vok_test

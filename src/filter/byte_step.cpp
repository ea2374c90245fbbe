/*
 * Gathers the run's options into one flag set and holds the rarely taken paths of the byte step:
 * the per-action lines and the end after a refused write.
 */
#include "filter/byte_step.hpp"

#include <cstdio>

#include "shared/fatal.hpp"

namespace vok {

StepFlags step_flags_in_force() {
    const RunOptions& o = run_options;
    const StepFlags flags = (o.output_enabled ? WRITE : 0) | (o.report_actions ? REPORT : 0) |
                            (o.convert_lf ? LF_TO_CRLF : 0) | (o.convert_cr ? CR_TO_CRLF : 0) |
                            (o.convert_crlf ? CRLF_TO_LF : 0);
    // With o, l and d, 0x15 becomes 0x11.
    return flags_in_use(flags);
}

void report_cut(int c, Count cut_count, Count line, Count offset) {
    std::fprintf(stderr, "%ld : %02Xh at %ld th line; %ld (%lX) th character\n", cut_count, c, line, offset,
                 static_cast<unsigned long>(offset));
}

void report_conversion(int c, Count offset, const char* what) {
    std::fprintf(stderr, "%02Xh at %ld (%lX) th character %s\n", c, offset, static_cast<unsigned long>(offset), what);
}

void fail_write(LoopCounters k) {
    // Must come before fail, which does not return: until here the current counts are only in the
    // loop's locals.
    store_counters(k);
    fail("write error happend");
}

}  // namespace vok

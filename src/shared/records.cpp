/*
 * Defines the single shared instance of the options and counters.
 */
#include "shared/records.hpp"

namespace vok {

RunOptions run_options;
FilterState filter_state;

}  // namespace vok

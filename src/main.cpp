// Host start-up: hands the argument words to the filter.
#include "cli/driver.hpp"

int main(int argc, char** argv) { return vok::filter_main(argc, argv); }

// The floor of a byte-at-a-time design: copies a file to a new one through
// getc_unlocked/putc_unlocked on two 16 KiB fully buffered streams, doing
// nothing else per byte. bench/run times it beside vok; bench/instructions
// counts its instructions beside vok's.
#include <cstdio>

static char input_buffer[16384];
static char output_buffer[16384];

int main(int argc, char** argv) {
    if (argc != 3 || std::freopen(argv[1], "rb", stdin) == nullptr || std::freopen(argv[2], "wbx", stdout) == nullptr) {
        return 2;
    }
    std::setvbuf(stdin, input_buffer, _IOFBF, sizeof input_buffer);
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    for (int c; (c = getc_unlocked(stdin)) != EOF;) {
        if (putc_unlocked(c, stdout) == EOF) return 1;
    }
    return std::fclose(stdout) != 0 ? 1 : 0;
}

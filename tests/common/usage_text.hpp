// The whole usage text, as both the in-process and the end-to-end tests expect
// it; the two example lines hold literal backslashes.
#pragma once

#include <string>

namespace vok_test {

// Holds the expected usage text as one string, joined by the compiler from adjacent literals, one
// for each printed line. Tests compare it with the whole of stderr, so every space and line break
// counts, and a change to the program's text must be made here too. A separate test pins the count
// at 23 newlines and the example paths, where each doubled backslash in the source yields one in
// the text.
inline const std::string usage_text =
    "Title: vok v1.8\n"
    "Usage: vok [options] [input_file [output_file]] [options]\n"
    "\n"
    "Options) specified in argument which begins with either '/' or '-'\n"
    "    i : input from stdin        l : convert LF(0x0a, ^J) to CR/LF\n"
    "    o : output to stdout        r : convert CR(0x0d, ^M) to CR/LF\n"
    "    j : mask for  JIS kanji     n : show only number of processed\n"
    "    s : mask for SJIS kanji     p : show table of chars to be cut\n"
    "    u : mask for  EUC kanji     q : act without message, so quiet\n"
    "    w : mask for UTF-8 text\n"
    "    e : cut escape sequences whole\n"
    "    d : convert CR/LF to LF\n"
    "    --in-place : clean each named file in place\n"
    "    -- : every later word is a file name\n"
    "    _ : delete control code     v : verbose report for each chars\n"
    "  xhh : code <hh> to be cut     @ : verbose report at each action\n"
    "       (same as 0xhh)           h : display this\n"
    "cf)\n"
    "  filename begins with neither '/' nor '-'\n"
    "  'control code' means [00-1F, 7F, FF]  except 09, 0A, 0D, 1B\n"
    "ex)\n"
    "  vok /xars \\app\\_pm\\bin    ;select only visibles and adjust EOLs\n"
    "  vok /ou \\tmp\\a | less     ;select and view only visibles of 'a'\n";

}  // namespace vok_test

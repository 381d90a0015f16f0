#pragma once

// What the songs of tools/score_fixtures come in as through abc2midi: each
// note on the grid at 480 per quarter, "channel:key start-end 'word'".

#include <string>
#include <vector>

namespace velmora::im_export::testing {

// trio_after_rests.abc (abc2midi_trio_after_rests.mid): the soprano and the
// alto with their words, the bass, entering first, without.
inline const std::vector<std::string> kTrioAfterRestsNotes = {
    "0:66 2880-3360 'When'", "0:67 3360-3840 'the'",  "0:69 3840-4800 'day'",
    "0:71 4800-5280 'is'",   "0:69 5280-5760 'long'", "0:74 5760-6240 'and'",
    "0:73 6240-6720 'the'",  "0:71 6720-7200 'sha'",  "0:69 7200-7680 'dows'",
    "0:66 7680-8640 'fall'", "0:64 8640-9600 'come'", "0:62 9600-11520 'home'",
    "1:62 4800-5280 'and'",  "1:64 5280-5760 'the'",  "1:66 5760-6240 'sha'",
    "1:64 6240-6720 'dows'", "1:62 6720-7200 'fall'", "1:61 7200-7680 'come'",
    "1:62 7680-8640 'home'", "1:61 8640-9600 'to'",   "1:57 9600-11520 'rest'",
    "2:50 480-960",          "2:57 960-1440",         "2:50 1440-1920",
    "2:50 1920-2880",        "2:55 2880-3840",        "2:50 3840-4800",
    "2:55 4800-5760",        "2:50 5760-6720",        "2:47 6720-7680",
    "2:45 7680-8640",        "2:45 8640-9600",        "2:50 9600-11520"};

}  // namespace velmora::im_export::testing

#pragma once
// What the script editor's benchmarks share: the process's processor time
// (on a loaded machine it shows what a step itself costs beside the wall
// clock) and a definition file of many items.

#include <string>

#include <time.h>

namespace scribbet_bench {

inline double cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Items numbered from 10000 (no item check applies), selected for MP or not,
// parameters of the kinds a definition holds: limited numbers, texts,
// hexadecimal values, a choice; one group of all of them.
inline std::string definition_text(int item_count, int param_count, bool selected)
{
    std::string text = "[SETTING]\r\nVERSION=1\r\nSOLUTION_ID=0771A015\r\nRFINDEVICE=ZVKM WENDMARK\r\n"
                       "METERDEVICE=MULTIMETER\r\n\r\n";
    for (int i = 0; i < item_count; ++i) {
        text += "[" + std::to_string(10000 + i) + "]\r\nTESTNAME=x\r\n" + (selected ? "MPSELECT=true\r\n" : "")
                + "HELP=line one\\nline two\r\n";
        std::string members;
        for (int p = 1; p <= param_count; ++p) {
            const std::string k = "PARAM" + std::to_string(p) + "_";
            text += k + "MSFNAME=NAME" + std::to_string(p) + "\r\n" + k + "UITITLE=Title " + std::to_string(p) + "\r\n";
            switch (p % 4) {
            case 0:
                text += k + "UITYPE=EditBox\r\n" + k + "VALUETYPE=Int\r\n" + k + "DEFAULT=5\r\n" + k + "MIN=-10\r\n" + k
                        + "MAX=100\r\n";
                break;
            case 1:
                text += k + "UITYPE=EditBox\r\n" + k + "VALUETYPE=Double\r\n" + k + "DEFAULT=1.5\r\n" + k
                        + "MIN=0.5\r\n" + k + "MAX=3.3\r\n";
                break;
            case 2:
                text += k + "UITYPE=EditBox\r\n" + k + "VALUETYPE=Hex32\r\n" + k + "DEFAULT=00001000\r\n" + k
                        + "MAX=0000FFFF\r\n";
                break;
            default:
                text += k + "UITYPE=ListBox\r\n" + k + "VALUETYPE=String\r\n" + k + "DEFAULT=B\r\n" + k
                        + "LISTVALUE=A,B,C\r\n";
                break;
            }
            members += (p == 1 ? "" : ",") + std::string("PARAM") + std::to_string(p);
        }
        text += "GROUP1_NAME=Settings\r\nGROUP1_MEMBER=" + members + "\r\n\r\n";
    }
    return text;
}

}  // namespace scribbet_bench

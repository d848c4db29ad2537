#pragma once
// What a step of a run hands back (errline_type) and what a site thread tells
// its view (ui_info), with the code texts the whole station shows and logs.
//
// The tester names them tester::errline_type and tester::ui_info.

#include <cstdint>
#include <string>

namespace zvbttool::benchrun {

// Codes the station's common code makes; the items choose their own besides.
namespace step_code {
inline constexpr int not_available = 97;   // not supported, handle or setting missing
inline constexpr int bad_input = 98;       // a parameter, image or port unusable
inline constexpr int instrument = 99;      // an instrument or board operation failed
inline constexpr int unknown_item = 50;    // a script item without a step ("0000-50")
inline constexpr int settings = 51;        // run settings missing ("0000-51")
inline constexpr int step_exception = 1;   // an exception escaped a step
}  // namespace step_code

// The result of one step: passed (the default), or failed with the item, a
// code and a text. A test item that receives a failed result returns it.
class errline_type {
public:
    errline_type() = default;
    errline_type(std::uint32_t item, int code, std::string message)
        : failed(true), item(item), code(code), message(std::move(message))
    {
    }
    virtual ~errline_type() = default;
    errline_type(const errline_type&) = default;
    errline_type& operator=(const errline_type&) = default;

    std::string get_message() const { return message; }

    bool failed = false;
    std::uint32_t item = 0;
    int code = 0;
    std::string message;
};

// "%d-%02d" of (item, code), "%04d-%02d" for item 0; empty when not failed.
std::string errline_code_text(const errline_type& result);

// One notification of a site thread (kinds 2 to 13; 0 and 1 are the views' own).
struct ui_info {
    enum kind_id : int {
        kind_label_text = 2,   // text: the site's item label
        kind_colour = 3,       // colour of the item label
        kind_progress = 4,     // value: percent
        kind_reply = 5,        // answer: a view's reply to the tester
        kind_start = 6,        // start flag
        kind_end = 7,          // value 0: the run has ended
        kind_status = 8,       // text: the status line
        kind_item_start = 9,   // value: item number
        kind_item_end = 10,    // value: 0 passed, 1 failed, 2 done
        kind_output = 11,      // text: one output line
        kind_result = 12,      // the run's final result
        kind_nfc_state = 13,   // value: the NFC tag state
    };

    ui_info() = default;
    ui_info(int kind, std::string text) : kind(kind), text(std::move(text)) {}

    static ui_info make_kind(int kind);
    static ui_info make_value(int colour);
    static ui_info make_result(const std::string& code_text, bool pass, std::uint32_t item, int code,
                               const std::string& message);

    std::string text1() const { return text; }

    int kind = 0;
    int value = 0;
    std::string text;
    std::uint8_t pass_flag = 0;
    std::uint8_t start_flag = 0;
    std::uint8_t answer = 0;
    int colour = 0;
    int item = 0;
    int code = 0;
    std::string message;
    std::string total_time;
    std::string handler_serial;
    std::string spare_text;
};

}  // namespace zvbttool::benchrun

// Item 2301: the DUT's receiver on up to three channels while the golden
// unit transmits packets of one type; FER and BER against their limits.

#include <cstdlib>
#include <iterator>

#include "benchrun/items/rf/rf_trim_items.h"
#include "benchrun/items/rf/rf_trim_routines.h"
#include "benchrun/items/tester_item_frame.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

namespace {

// The two digits after 2301 are the offsets item_rf_rxverify_gu passes to numbered_column_key,
// such as 5 for FERLIMIT and 99 for TIME, so a row and its call must change together.
constexpr column_row rxverify_columns[] = {
    {kind_integer, "230100:ITEM NO"},
    {kind_real, "230105:FERLIMIT"},
    {kind_real, "230110:BERLIMIT"},
    {kind_integer, "230199:TIME"},
    {kind_end, ""},
};
constexpr column_row rxverify_pch_columns[] = {
    {kind_integer, "230115:PCHFREQ"},
    {kind_real, "230120:PCHFER"},
    {kind_real, "230125:PCHBER"},
    {kind_end, ""},
};
constexpr column_row rxverify_sch_columns[] = {
    {kind_integer, "230130:SCHFREQ"},
    {kind_real, "230135:SCHFER"},
    {kind_real, "230140:SCHBER"},
    {kind_end, ""},
};
constexpr column_row rxverify_tch_columns[] = {
    {kind_integer, "230145:TCHFREQ"},
    {kind_real, "230150:TCHFER"},
    {kind_real, "230155:TCHBER"},
    {kind_end, ""},
};

// One channel: its keys, table, first column and name.
struct channel_row {
    const char* select;
    const char* frequency;
    const column_row* table;
    // For PCH the 15 puts PCHFREQ at 230115, PCHFER at 230120 and PCHBER at 230125, which must
    // agree with the rows of the channel's table.
    int column;   // FREQ; FER and BER follow by 5
    const char* name;
};
// A row's index here is also the index into the item's selected, frequency and channel_text
// arrays, which hold three entries each; a fourth channel needs all of them enlarged.
constexpr channel_row channel_rows[] = {
    {"PCHSEL", "PFREQ", rxverify_pch_columns, 15, "PCH"},
    {"SCHSEL", "SFREQ", rxverify_sch_columns, 30, "SCH"},
    {"TCHSEL", "TFREQ", rxverify_tch_columns, 45, "TCH"},
};

}  // namespace

// Fills a frame with three callbacks and hands it to run_tester_item. The callbacks share the
// locals by reference: read fills the packet type, limits and channels, measure uses them and
// writes channel_text, and report prints the lot.
errline_type tester::item_rf_rxverify_gu(std::uint32_t item, const std::string&, const errline_type& incoming)
{
    std::string packet_type;
    double fer_limit = 0.0;
    double ber_limit = 0.0;
    bool selected[3] = {false, false, false};
    std::uint32_t frequency[3] = {0, 0, 0};
    std::string channel_text[3];
    tester_item_frame frame;
    frame.title = "[site%d][INFO] item_rf_rxverify_gu(2301)";
    frame.columns = rxverify_columns;
    frame.text_by_number = true;
    frame.read = [&](item_params& r) {
        // A missing key ends the reading at once, so the columns set before it stay filled while
        // the later ones are never set.
        if (!r.text("PKTTYPE", packet_type) || !r.number("FERLIM", fer_limit))
            return false;
        // The limits' columns carry the limits as read.
        set_result_value(numbered_column_key(item, 5, "FERLIMIT"), format_string("%.4f", fer_limit));
        if (!r.number("BERLIM", ber_limit))
            return false;
        set_result_value(numbered_column_key(item, 10, "BERLIMIT"), format_string("%.4f", ber_limit));
        for (std::size_t i = 0; i < std::size(channel_rows); ++i) {
            const channel_row& c = channel_rows[i];
            bool present = false;
            read_optional_switch(r, c.select, present, selected[i]);
            // Once the select key is present the frequency is required, even if the switch turns
            // out to be off. Without the select key the frequency is not read at all.
            if (present && !r.decimal(c.frequency, frequency[i]))
                return false;
            if (!selected[i])
                continue;
            // Declared only for a selected channel, so the results carry no columns for channels
            // that were not asked for.
            declare_result_columns(c.table);
            set_result_value(numbered_column_key(item, c.column, (std::string(c.name) + "FREQ").c_str()),
                             format_string("%u", frequency[i]));
        }
        return true;
    };
    frame.measure = [&](std::uint32_t) {
        calibration_context& ctx = calibration_of(*this);
        const rf_trim_routines& routines = trim_routines();
        rx_verify_result record = rx_verify_result_init();
        bool passed = true;
        // Tells ber_test which call is the first of this measurement. It is cleared after the
        // first selected channel, whichever that is, and starts true again each time measure is
        // called.
        bool first = true;
        for (std::size_t i = 0; i < std::size(channel_rows); ++i) {
            if (!selected[i])
                continue;
            const channel_row& c = channel_rows[i];
            record.test_name = packet_type;
            record.frequency = static_cast<int>(frequency[i]);
            // The outcome is kept rather than returned, so a failed channel still gets its columns
            // and text, and the remaining channels are still measured.
            const bool measured = routines.ber_test(ctx, record, first);
            first = false;
            set_result_value(numbered_column_key(item, c.column + 5, (std::string(c.name) + "FER").c_str()),
                             format_string("%.2f", record.fer));
            set_result_value(numbered_column_key(item, c.column + 10, (std::string(c.name) + "BER").c_str()),
                             format_string("%.2f", record.ber));
            // A value equal to its limit passes, and both limits must hold on each selected
            // channel. One failure is enough to keep the result false for the rest of the loop.
            passed = passed && measured && record.fer <= fer_limit && record.ber <= ber_limit;
            channel_text[i] = format_string("[%s] Freq:%d, FER:%.2f, BER:%.2f", c.name, record.frequency, record.fer,
                                            record.ber);
        }
        return passed;
    };
    frame.report = [&](bool passed, int elapsed) {
        set_result_value(numbered_column_key(item, 99, "TIME"), format_string("%d", elapsed));
        // The sign of the stored code is dropped, so -3 is reported as 3. A failed item prints no
        // summary line; its figures are in the columns.
        if (!passed)
            return errline_type(item, std::abs(calibration.last_error.code), "");
        // A channel that was not selected leaves its text empty but keeps its comma: with PCH
        // alone the second part ends in ", , ".
        output_msg(format_string("'PktType:%s, FER Limit:%.2f, BER Limit:%.2f' ", packet_type.c_str(), fer_limit,
                                 ber_limit) +
                   format_string("'%s, %s, %s' ", channel_text[0].c_str(), channel_text[1].c_str(),
                                 channel_text[2].c_str()) +
                   format_string("'time %d msec'", elapsed));
        return errline_type();
    };
    return run_tester_item(*this, item, "", incoming, frame);
}

}  // namespace zvbttool::benchrun

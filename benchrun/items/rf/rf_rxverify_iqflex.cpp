/*
 * Measures the DUT's frame error rate while a LitePoint tester sends it a stored waveform. The
 * item reads its parameters, finds the tester and the waveform file, and then goes through the
 * selected channels in up to three runs. For each channel iqflex_fer_test sets the generator,
 * starts the DUT's receive, has the burst sent and works out the rate from the change in the DUT's
 * packet counters. The channel records outlive the runs, and the pass decision looks at all three,
 * so an unselected channel takes part with its initial rate of zero.
 */
#include "benchrun/items/rf/rf_rxverify_iqflex.h"

#include <cstdlib>
#include <filesystem>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/result_columns.h"
#include "benchrun/core/tester.h"
#include "benchrun/base/conversions.h"
#include "benchrun/instruments/lpiq/lpiq_tester.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/rf/rf_groups.h"
#include "benchrun/items/rf/rf_item_frame.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

namespace {

constexpr column_row rx_columns[] = {
    {kind_integer, "232000:ITEM NO"},
    {kind_real, "232002:PowerLv"},
    {kind_text, "232004:PktType"},
    {kind_real, "232005:FERLIMIT"},
    {kind_integer, "232099:TIME"},
    {kind_end, ""},
};
// The item picks keys by position, row 0 for the frequency and row 1 for the error rate, so the
// order of the rows matters in all three channel tables.
constexpr column_row pch_columns[] = {{kind_integer, "232015:PCHFREQ"}, {kind_real, "232020:PCHFER"}, {kind_end, ""}};
constexpr column_row sch_columns[] = {{kind_integer, "232030:SCHFREQ"}, {kind_real, "232035:SCHFER"}, {kind_end, ""}};
constexpr column_row tch_columns[] = {{kind_integer, "232045:TCHFREQ"}, {kind_real, "232050:TCHFER"}, {kind_end, ""}};

// The channels in order: {select key, frequency key, table, summary text}.
struct rx_channel {
    const char* select_key;
    const char* frequency_key;
    const column_row* columns;
    // Used as a format string with an int frequency and then a double rate, so each row must keep
    // one %d followed by one floating-point conversion.
    const char* summary;
};
constexpr rx_channel rx_channels[] = {
    {"PCHSEL", "PFREQ", pch_columns, "PriFreq:%d, PriFER:%.2f, "},
    {"SCHSEL", "SFREQ", sch_columns, "SecFreq:%d, SecFER:%.2f, "},
    {"TCHSEL", "TFREQ", tch_columns, "ThiFreq:%d, ThiFER:%.2f, "},
};

// The item's packet types and their waveforms, below the program's folder.
struct rx_waveform {
    const char* packet_type;
    const char* file;
};
// Narrower than iqflex_packet_types: a type such as 2DH1 is known to the measurement, but the item
// refuses it because it has no waveform here.
constexpr rx_waveform rx_waveforms[] = {
    {"1DH5", "1mDH5_125.mod"},
    {"2DH5", "2mDH5_125.mod"},
    {"3DH5", "3mDH5_125.mod"},
};
constexpr const char* waveform_folder = "IQ_Waveform";

constexpr int packets_sent = 1000;
// Applied to a difference, it stays right across a wrap: from 0xFFF0 before to 0x03D8 after, the
// masked result is 0x03E8, which is 1000 packets. A change of 65536 or more could not be told
// apart from a smaller one.
constexpr std::uint32_t counter_mask = 0xFFFF;   // the DUT's packet counters
constexpr int max_runs = 3;
constexpr int port_right = 3;
constexpr int port_left = 2;
constexpr const char* right_port_text = "RIGHT(RF2)";

// The result points into the constant table, so it stays valid and needs no release; it is null
// for an unknown name.
const iqflex_packet_type* find_packet_type(const std::string& name)
{
    for (const iqflex_packet_type& row : iqflex_packet_types)
        if (iequals(name, row.name))
            return &row;
    return nullptr;
}

// The DUT's receive stopped and one packet sent after a failed step.
bool abandon(zvbtdev::dutbase_type& dut, zvbtdev::LPIQtester& tester)
{
    (void)dut.stop_rx();
    (void)tester.send_packets(1);
    // The constant false lets a caller clean up and fail in one return statement. The results of
    // both calls are dropped because the measurement has already failed.
    return false;
}

}  // namespace

bool iqflex_fer_test(rf_type& group, zvbtdev::LPIQtester& tester, const std::string& waveform,
                     iqflex_channel_record& record, double level_dbm)
{
    // The item reuses a record from run to run, so the old figures are cleared before anything can
    // fail. The sent count is written only on success.
    record.received = 0;
    record.errors = 0;
    record.fer = 0.0;
    const iqflex_packet_type* type = find_packet_type(record.packet_type);
    if (type == nullptr)
        return false;
    std::string cable_port;
    if (!dc_get_string(STRI_RF_IQTESTER_CABLE_PORT, cable_port))
        return false;
    // Only the exact setting for the right port selects 3; every other text falls to the left
    // port.
    const int port = iequals(cable_port, right_port_text) ? port_right : port_left;
    // The generator takes the frequency in Hz, so 2402 MHz becomes 2402000000. Failures up to
    // init_rx return directly, since this function has not yet started the receive.
    if (!tester.set_vsg(port, record.frequency_mhz * 1000000.0, level_dbm, to_wide(waveform)))
        return false;

    zvbtdev::dutbase_type& dut = *group.dut;
    if (!dut.init_rx(iqflex_access_word))
        return false;
    std::uint32_t total_before = 0;
    std::uint32_t failed_before = 0;
    // The counters are not cleared but read as a baseline, with the receive stopped so that they
    // belong to the time before the burst. A count is good only when getpktcount returns 1.
    if (!dut.stop_rx() || dut.getpktcount(&total_before, &failed_before) != 1 ||
        !dut.start_rx(static_cast<int>(record.frequency_mhz), type->edr, type->edr_mode))
        return abandon(dut, tester);
    std::uint32_t total_after = 0;
    std::uint32_t failed_after = 0;
    // The order matters: the burst is sent in full, the receive is stopped, and only then are the
    // counters read, so the difference covers this burst.
    if (!tester.send_packets(packets_sent) || !dut.stop_rx() || dut.getpktcount(&total_after, &failed_after) != 1)
        return abandon(dut, tester);

    // The DUT's counters are 16 bits wide: a burst may carry them past 0xFFFF.
    const int received = static_cast<int>((total_after - total_before) & counter_mask);
    const int errors = static_cast<int>((failed_after - failed_before) & counter_mask);
    record.received = received;
    record.errors = errors;
    // Without a received packet there is no rate to judge, so fer stays 0.0 and the caller must go
    // by the return value. The receive is already stopped here, hence no abandon.
    if (received <= 0)
        return false;
    // Both missing and surplus packets count as errors: 990 received with 5 failed gives (10 + 5)
    // / 1000, or 1.5 percent, and 1003 received with none failed gives 0.3 percent.
    record.fer = (std::abs(packets_sent - received) + errors) / static_cast<double>(packets_sent) * 100.0;
    record.sent = packets_sent;
    return true;
}

errline_type rf_type::item_rf_rxverify_IQflex(std::uint32_t item, const std::string& params,
                                              const errline_type& incoming)
{
    item_params p(params);
    std::string packet_type;
    double level = 0.0;
    double fer_limit = 0.0;
    bool selected[3] = {false, false, false};
    std::uint32_t frequency[3] = {0, 0, 0};
    const auto read_params = [&] {
        if (!p.text("PKTTYPE", packet_type))
            return false;
        set_result_value("232004:PktType", packet_type);
        if (!p.number("PARAM_POWER_LEVEL", level))
            return false;
        set_result_value("232002:PowerLv", format_string("%.2f", level));
        if (!p.number("FERLIM", fer_limit))
            return false;
        set_result_value("232005:FERLIMIT", format_string("%.2f", fer_limit));
        for (std::size_t i = 0; i < 3; ++i) {
            const rx_channel& channel = rx_channels[i];
            // Both keys are required for all three channels, even for a channel that is switched
            // off.
            if (!p.flag(channel.select_key, selected[i]) || !p.decimal(channel.frequency_key, frequency[i]))
                return false;
            if (!selected[i])
                continue;
            if (owner != nullptr)
                owner->declare_result_columns(channel.columns);
            set_result_value(channel.columns[0].key, format_string("%d", static_cast<int>(frequency[i])));
        }
        return true;
    };
    if (auto early = open_test_item(*this, item_spec{"item_rf_rxverify_IQflex", rx_columns}, item, incoming, read_params))
        return *early;
    // Only the LitePoint tester has a generator to play the waveform.
    auto* tester = rf && rf->type_id() == zvbtdev::LPIQtester::model_id ? dynamic_cast<zvbtdev::LPIQtester*>(rf.get())
                                                                         : nullptr;
    // Null stands alike for no instrument, another model and a failed cast.
    if (tester == nullptr)
        return instrument_point_failure(item);

    const rx_waveform* waveform = nullptr;
    for (const rx_waveform& row : rx_waveforms)
        if (iequals(packet_type, row.packet_type))
            waveform = &row;
    if (waveform == nullptr)
        return errline_type(item, step_code::not_available, "[ERROR] Undefined packet type in IQflex rx test");
    const std::string file =
        (std::filesystem::path(exe_directory()) / waveform_folder / waveform->file).string();

    const item_clock clock;
    // Kept outside the run loop. An unselected channel's record is never touched, so its rate of
    // 0.0 does not stand in the way of a pass under a positive limit.
    iqflex_channel_record records[3];
    std::string channel_text;
    bool passed = false;
    for (int run = 0; run < max_runs && !passed; ++run) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (!selected[i])
                continue;
            records[i].packet_type = packet_type;
            records[i].frequency_mhz = frequency[i];
            // Only a rate that misses the limit earns another run. A measurement that fails ends
            // the item here, before the TIME column and the summary are written.
            if (!iqflex_fer_test(*this, *tester, file, records[i], level))
                return errline_type(item, 1, "[ERROR] Rx_Sensitivity_IQflex fail");
            set_result_value(rx_channels[i].columns[1].key, format_string("%.2f", records[i].fer));
            // The text grows over the runs, so a channel measured twice appears twice in the
            // summary, while its column is set again with the newest rate.
            channel_text += format_string(rx_channels[i].summary, static_cast<int>(frequency[i]), records[i].fer);
        }
        // The comparison is strict: a rate of 1.0 against a limit of 1.0 fails, and a limit of 0
        // cannot be met.
        passed = fer_limit > records[0].fer && fer_limit > records[1].fer && fer_limit > records[2].fer;
    }
    const int elapsed = clock.elapsed_ms();
    set_result_value("232099:TIME", format_string("%d", elapsed));
    output_msg(format_string("'PktType:%s, FER Limit:%.2f' ", packet_type.c_str(), fer_limit) +
               format_string("'%s' ", channel_text.c_str()) + format_string("'time %d msec'", elapsed));
    if (passed)
        return incoming;
    return errline_type(item, 0, std::string());
}

}  // namespace zvbttool::benchrun

#include "benchrun/core/save_log.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "benchrun/core/bins.h"
#include "benchrun/core/bt_address.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/dump_files.h"
#include "benchrun/core/result_log.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/tester.h"
#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/csv_field.h"
#include "zvbttool/util/item_catalogue.h"
#include "zvbttool/util/system.h"
#include "zvbttool/util/textfile.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr std::uint32_t save_log_key = 9999300;

// The columns every row has.
constexpr column_row standard_columns[] = {
    {kind_text, "000000:BTADDRESS"},
    {kind_text, "000005:SN"},
    {kind_text, "000010:TESTRESULT"},
    {kind_text, "000015:ERRORCODE"},
    {kind_text, "000020:STARTTIME"},
    {kind_text, "000025:OPERATOR"},
    {kind_text, "000030:SITEINFO"},
    {kind_integer, "000035:TOTALTIME(sec)"},
    {kind_end, ""},
};
constexpr column_row bin_columns[] = {
    {kind_text, "000032:BIN"},
    {kind_end, ""},
};
constexpr column_row handler_serial_columns[] = {
    {kind_text, "000033:HANDLER_SN"},
    {kind_end, ""},
};

// The address modes of SIZE_BTADDR_TYPE as the header names them.
struct address_mode_name {
    std::uint32_t mode;
    const char* text;
};
constexpr address_mode_name address_mode_names[] = {
    {address_mode_range, "range"},
    {address_mode_file, "file"},
    {address_mode_bar_code, "barcode"},
    {address_mode_no_write, "no write"},
    {address_mode_fixed, "fix addr"},
    {address_mode_from_handler, "handler"},
};

// The sensitivity log's titles.
constexpr const char* stest_titles[] = {
    "tx power",      "ItemName",      "SS0ResultsValid", "SS0CurrentBER", "SS0OverllBER", "SS0CurrentFER",
    "SS0CurrentFER", "SS0PassFailResult", "RSSI_1",       "RSSI_2",        "RSSI_3",       "RSSI_4",
    "RSSI_5",        "RSSI_6",        "RSSI_7",          "RSSI_8",        "RSSI_9",       "RSSI_10",
};

constexpr const char* zero_address = "00:00:00:00:00:00";
constexpr const char* line_end = "\r\n";

std::string dc_text(const std::string& key)
{
    std::string text;
    if (!dc_get_string(key, text))
        text.clear();
    return text;
}

std::string handler_type() { return dc_text(STRI_ATUO_HANDLER_TYPE); }

bool is_manual(const std::string& handler) { return iequals(handler, std::string(handler_kind_manual)); }

const char* address_mode_text()
{
    std::uint32_t mode = 0;
    if (!dc_get_size(SIZE_BTADDR_TYPE, mode))
        return "unknow";
    for (const address_mode_name& row : address_mode_names)
        if (row.mode == mode)
            return row.text;
    return "unknow";
}

// The script has an RF item of the cable-loss range or an MT8852 item.
bool has_cable_loss_items(const tester& owner)
{
    for (const auto& entry : owner.script.items) {
        const std::uint32_t item = entry.first;
        if ((item >= 2080 && item <= 2200) || (item >= 8000 && item <= 8998))
            return true;
    }
    return false;
}

std::string site_info(int site)
{
    std::string info;
    if (site == 1)
        return dc_get_string(STRI_SITE1_INFO, info) ? info : std::string("1");
    if (site == 2)
        return dc_get_string(STRI_SITE2_INFO, info) ? info : std::string("2");
    return "unknow-site";
}

// The per-DUT files of a row: their names' endings.
constexpr const char* extended_log_ending = ".csv";
constexpr const char* stest_log_ending = "_stest.csv";

// Where the per-DUT files of a row go: the folder named after the result
// log's file title, and the file names' common start. Empty folder: none.
struct per_dut_place {
    std::filesystem::path folder;
    // "<log name>_<serial %08llu>_<address digits>"; without an S/N
    // "<log name>_NOSN_<address digits>", or that with "_1", "_2", ...
    std::string stem;
};

// The row's place, for the files of made (endings). A row without an S/N
// has "NOSN" in the S/N's place and a name no file of the folder has (for
// any per-DUT ending): its files, made here, empty, replace no file, and no
// later row's replace them.
per_dut_place per_dut_files(const tester& owner, const std::vector<std::string>& made)
{
    const std::string logger_path = get_logger_path();
    std::string name;
    if (logger_path.empty() || !dc_get_string(LOGGER_FNAME, name))
        return {};
    const std::string leaf = log_name_in_folder(name);
    if (leaf.empty())
        return {};
    per_dut_place place;
    place.folder = std::filesystem::path(logger_path) / file_title(leaf);
    std::error_code error;
    std::filesystem::create_directories(place.folder, error);   // a folder that cannot be made fails the create below
    const std::string address = bd_address_to_text(owner.run_address, "");
    if (owner.log_serial) {
        place.stem = format_string("%s_%08llu_%s", leaf.c_str(), static_cast<unsigned long long>(*owner.log_serial),
                                   address.c_str());
        return place;
    }
    const std::string stem = leaf + "_NOSN_" + address;
    std::vector<std::string> kept_clear;
    for (const char* ending : {extended_log_ending, stest_log_ending})
        if (std::find(made.begin(), made.end(), ending) == made.end())
            kept_clear.emplace_back(ending);
    const std::optional<std::string> reserved = reserve_new_names(place.folder, stem, made, kept_clear);
    if (!reserved) {
        get_trace_printer()("[site%d][ERROR] per-DUT files of a row without an S/N : can't create %s in %s", owner.site,
                            stem.c_str(), place.folder.string().c_str());
        return {};
    }
    place.stem = *reserved;
    return place;
}

// Writes the lines through the station's text writer; false (traced) when
// the file cannot be created or a write fails.
template <class Lines>
bool write_text_file(const tester& owner, const std::filesystem::path& path, const char* what, Lines lines)
{
    CTextFileWrite file(to_wide(path.string()), CTextFileBase::encoding_type_ansi);
    if (!file.is_open()) {
        get_trace_printer()("[site%d][ERROR] %s : can't create %s", owner.site, what, path.string().c_str());
        return false;
    }
    try {
        lines(file);
        file.close();
    } catch (const CTextFileException& error) {
        get_trace_printer()("[site%d][ERROR] %s : %s", owner.site, what, error.what());
        return false;
    }
    return true;
}

const test_item_dictionary& item_names()
{
    static const test_item_dictionary names = test_item_catalog();
    return names;
}

// Writes the row's extended log and sensitivity log as the flags ask, both
// under the row's one name.
void save_per_dut_files(const tester& owner, bool extended, bool sensitivity);

}  // namespace

// ---------------------------------------------------------------- site turn

void log_turn::site_one_begins(const void* owner)
{
    const std::lock_guard<std::mutex> guard(state_mutex);
    site_one.insert(owner);
}

void log_turn::site_one_ends(const void* owner)
{
    {
        const std::lock_guard<std::mutex> guard(state_mutex);
        if (site_one.erase(owner) == 0 || !site_one.empty())
            return;
    }
    changed.notify_all();
}

void log_turn::set(bool site_one_wrote)
{
    {
        const std::lock_guard<std::mutex> guard(state_mutex);
        flag.store(site_one_wrote, std::memory_order_release);
    }
    if (site_one_wrote)
        changed.notify_all();
}

void log_turn::wait_for_site_one(const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> guard(state_mutex);
    ++waiters;
    changed.wait(guard, [&] {
        return flag.load(std::memory_order_acquire) || stop.load(std::memory_order_acquire) || site_one.empty();
    });
    --waiters;
}

void log_turn::wake_waiters()
{
    // Taking the mutex orders this after a waiter's test of its stop flag.
    { const std::lock_guard<std::mutex> guard(state_mutex); }
    changed.notify_all();
}

std::size_t log_turn::site_one_runs() const
{
    const std::lock_guard<std::mutex> guard(state_mutex);
    return site_one.size();
}

int log_turn::waiting() const
{
    const std::lock_guard<std::mutex> guard(state_mutex);
    return waiters;
}

void log_turn::reset()
{
    const std::lock_guard<std::mutex> guard(state_mutex);
    flag.store(false, std::memory_order_release);
    site_one.clear();
}

log_turn& log_site_turn()
{
    static log_turn turn;
    return turn;
}

std::mutex& log_file_mutex()
{
    static std::mutex file_mutex;
    return file_mutex;
}

// ---------------------------------------------------------------- result log

std::string format_log_header(const tester& owner)
{
    std::string header;
    for (const auto& column : owner.columns)
        header += column_title(column.first) + ",";
    header += "Version:" + get_module_version() + ",";
    header += "DUT:" + zvbtdev::device_version_name(get_device_id()) + ",";
    if (has_cable_loss_items(owner)) {
        double loss = 0.0;
        (void)dc_get_double(DOUB_SITE1_CABLE_LOSS, loss);   // the getter's empty value when unset
        header += format_string("Site1_CBLoss:%f,", loss);
        if (get_site_count() == 2) {
            (void)dc_get_double(DOUB_SITE2_CABLE_LOSS, loss);
            header += format_string("Site2_CBLoss:%f,", loss);
        }
    }
    header += format_string("WriteAddr:%s,", address_mode_text());
    if (!is_manual(handler_type()))
        header += "Handler_No:" + dc_text(STRI_HANDLER_NUM) + ",";
    header += dc_text(MANUFACTURE_INFO);
    return header;
}

std::string format_log_row(const tester& owner)
{
    std::string row;
    for (const auto& [key, kind] : owner.columns) {
        row += csv_field(owner.get_result_value(key, kind));
        row += ',';
    }
    if (!row.empty())
        row.pop_back();
    return row;
}

errline_type tester::extitem_save_log(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item;
    (void)params;
    const auto trace = get_trace_printer();
    bool parallel = false;
    if (site == 2 && dc_get_bool(IS_PARALLEL_TEST_DONE, parallel) && parallel)
        log_site_turn().wait_for_site_one(stop_flag);
    trace("[site%d][INFO] extitem_save_log : %d ", site, static_cast<int>(save_log_key));

    const std::lock_guard<std::mutex> guard(log_file_mutex());
    log_site_turn().set(site == 1);

    const bool pass = !incoming.failed;
    declare_result_columns(standard_columns);
    set_result_value("000000:BTADDRESS", pass ? bd_address_to_text(run_address, ":") : std::string(zero_address));

    const std::string handler = handler_type();
    trace("Handler Name : %s", handler.c_str());
    if (!is_manual(handler)) {
        declare_result_columns(bin_columns);
        set_result_value("000032:BIN",
                         format_string("BIN%d", get_bin_number(pass ? passed_bin_item : incoming.item)));
        if (iequals(handler, std::string(handler_kind_pkx_ats))) {
            declare_result_columns(handler_serial_columns);
            set_result_value("000033:HANDLER_SN", config.handler_serial);
        }
    }

    // The next S/N is saved before this row is written: a station ended at
    // any moment never writes this S/N again. One whose next one the files
    // did not take is no row's: its field stays empty, and its per-DUT
    // files are named without one.
    const value_take serial = hand_out(dut_value::log_serial);
    log_serial = serial.given ? std::optional<std::uint64_t>(serial.value) : std::nullopt;
    set_result_value("000005:SN",
                     log_serial ? format_string("%llu", static_cast<unsigned long long>(*log_serial)) : std::string());
    // A handler hands an operator ID over with each DUT: the row carries its DUT's own.
    set_result_value("000025:OPERATOR", config.operator_id ? *config.operator_id : get_operator_name());
    set_result_value("000010:TESTRESULT", pass ? "PASS" : "FAIL");
    set_result_value("000015:ERRORCODE", pass ? std::string("'") : "'" + errline_code_text(incoming) + error_detail);
    set_result_value("000020:STARTTIME", format_string("%02d/%02d %02d:%02d:%02d", start_time.month, start_time.day,
                                                       start_time.hour, start_time.minute, start_time.second));
    set_result_value("000030:SITEINFO", site_info(site));

    start_tick = platform::time_get_time() - start_tick;   // from here on the run's elapsed milliseconds
    set_result_value("000035:TOTALTIME(sec)", format_string("%u", start_tick / 1000));

    // A log another station holds is waited for while this run is not stopped, up to the bound.
    platform::log_lock_wait wait;
    (void)dc_get_size(LOG_LOCK_WAIT_MS, wait.limit_ms);
    wait.keep_waiting = [this] { return !stop_requested(); };
    const std::string logger_path = get_logger_path();
    const std::string logger_name = dc_text(LOGGER_FNAME);
    const log_row_status written =
        write_result_row(logger_path, logger_name, format_log_header(*this), format_log_row(*this), wait);
    if (written.code == log_error_open || written.code == log_error_write) {
        // Every later row would be lost too: the station starts no DUT until
        // an APPLY found the folder usable again.
        the_station_hold().raise_log_alarm(log_row_failure(logger_path, logger_name, written));
    }
    if (!serial.given) {
        // The row was written with its S/N empty: no DUT is started until an
        // APPLY saved the S/N, or the station is started again.
        the_station_hold().raise_serial_save_alarm(serial.failure);
    }
    if (written.code != 0)
        return errline_type(0, written.code, written.text);
    logged_pass = pass;

    save_per_dut_files(*this, settings.extended_log, settings.sensitivity_log);
    return incoming;
}

// ---------------------------------------------------------------- per-DUT files

namespace {

void write_extended_log(const tester& owner, const std::filesystem::path& path)
{
    (void)write_text_file(owner, path, "save_extended_log", [&](CTextFileWrite& file) {
        file.textfile_write_string("EUT Bluetooth Address: " + bd_address_to_text(owner.run_address, "") + line_end);
        for (const auto& [item, stages] : owner.ext_log_stages) {
            const auto writer = owner.ext_log_writers.find(item);
            if (stages.empty() || writer == owner.ext_log_writers.end() || !writer->second)
                continue;
            file.textfile_write_string(std::string(55, '=') + line_end);
            file.textfile_write_string(format_string("[%04u]", static_cast<unsigned>(item)) +
                                       zvbttool::to_multibyte(test_item_name(item, item_names())) + line_end);
            bool first = true;
            for (const int stage : stages) {
                const column_list stage_columns = writer->second(stage);
                if (first) {
                    std::string titles;
                    for (const auto& column : stage_columns)
                        titles += column_title(column.first) + ",";
                    file.textfile_write_string(titles + line_end);
                    first = false;
                }
                std::string values;
                for (const auto& [key, kind] : stage_columns)
                    values += csv_field(owner.get_result_value(key, kind)) + ",";
                file.textfile_write_string(values + line_end);
            }
            file.textfile_write_line_end();
        }
    });
}

void write_stest_log(const tester& owner, const std::filesystem::path& path)
{
    (void)write_text_file(owner, path, "save_stest_log", [&](CTextFileWrite& file) {
        std::string titles;
        for (const char* title : stest_titles)
            titles += std::string(title) + ",";
        file.textfile_write_string(titles + line_end);
        // Each value is a whole line the sensitivity item stored.
        for (int n = 0;; ++n) {
            const std::string value =
                owner.get_result_value(format_string("%d:STEST_SS_%02d", 890570 + n, n), kind_text);
            if (iequals(value, "0"))
                break;
            file.textfile_write_string(value + line_end);
        }
    });
}

void save_per_dut_files(const tester& owner, bool extended, bool sensitivity)
{
    if (extended)
        get_trace_printer()("[site%d][INFO] save_extended_log", owner.site);
    std::vector<std::string> made;
    if (extended)
        made.emplace_back(extended_log_ending);
    if (sensitivity)
        made.emplace_back(stest_log_ending);
    if (made.empty())
        return;
    const per_dut_place place = per_dut_files(owner, made);
    if (place.folder.empty())
        return;
    if (extended)
        write_extended_log(owner, place.folder / (place.stem + extended_log_ending));
    if (sensitivity)
        write_stest_log(owner, place.folder / (place.stem + stest_log_ending));
}

}  // namespace

void save_extended_log(const tester& owner) { save_per_dut_files(owner, true, false); }

void save_stest_log(const tester& owner) { save_per_dut_files(owner, false, true); }

}  // namespace zvbttool::benchrun

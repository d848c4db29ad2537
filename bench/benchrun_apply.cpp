// The apply's image steps on a script the size of a full product: item 20
// with a 17-bank flash image, item 9850 with a full application image (16
// banks), item 500 with a 64 KiB EEPROM image and item 550 with a 200-record
// patch merged into it. Reports each step's time and their sum (goal: under
// 0.5 s) as the median of the runs.
//   bench_benchrun_apply [RUNS]     default 9

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "zvbttool/formats/bin_writer.h"
#include "zvbttool/formats/ipf_writer.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;
using clock_type = std::chrono::steady_clock;

namespace {

// The EEPROM image, the patch and the datacenter's DEVICE_ID all take this one value, so the three
// name the same device.
constexpr std::uint32_t device_key = 0x0771A015;
constexpr std::size_t eeprom_size = 0x10000;

// A host that shows nothing: the steps are called one by one.
class silent_host final : public br::apply_host {
public:
    void show_rows(const std::vector<br::apply_row>&) override {}
    void set_row_status(std::size_t, const std::string&) override {}
    void run_started() override {}
    std::string take_operator_id() override { return {}; }
    std::string request_input(int) override { return {}; }
    bool request_permission_key(std::string&) override { return false; }
    void start_finish_timer() override {}
    void finish_apply(bool, const std::string&) override {}
};

// Builds one Intel HEX record: length, address, type, data, checksum. The length field is two hex
// digits, so data may hold at most 255 bytes. Type 4 at address 0 with data 00 01 sums to 2 + 4 +
// 1 = 7 and gives ":020000040001F9".
std::string record_line(std::uint8_t type, std::uint16_t address, const byte_vector& data)
{
    std::string line = zvbttool::format_string(":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (const std::uint8_t b : data) {
        line += zvbttool::format_string("%02X", b);
        sum += b;
    }
    // The checksum brings the record's byte sum to 0 modulo 256. The outer mask matters when the
    // sum is already a multiple of 256: 0x100 would otherwise print as three digits.
    return line + zvbttool::format_string("%02X", (0x100 - (sum & 0xFF)) & 0xFF);
}

// Banks 0..count-1 filled with 16-byte data records.
std::vector<std::string> hex_image(int count)
{
    std::vector<std::string> lines;
    byte_vector data(16);
    for (int bank = 0; bank < count; ++bank) {
        // Data records carry 16 address bits only, so this type 4 record supplies the upper half.
        // Each bank takes 1 + 4096 lines, and 17 banks with the end record make 69650.
        lines.push_back(record_line(4, 0, {0, static_cast<std::uint8_t>(bank)}));
        // The counter is wider than 16 bits because it must reach 0x10000 to end the loop.
        for (std::uint32_t address = 0; address < 0x10000; address += 16) {
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<std::uint8_t>(address + i + bank);
            lines.push_back(record_line(0, static_cast<std::uint16_t>(address), data));
        }
    }
    lines.push_back(":00000001FF");
    return lines;
}

// Has two modes: separator 0 cuts the text every width characters, where width must be above 0 or
// the loop would not advance; another separator splits there and ignores width.
std::vector<std::string> split_lines(const std::string& text, std::size_t width, char separator)
{
    std::vector<std::string> lines;
    if (separator == 0) {
        for (std::size_t i = 0; i < text.size(); i += width)
            lines.push_back(text.substr(i, width));
        return lines;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further separator, find returns npos; the clamp keeps the last piece and lets
        // start pass the end.
        const std::size_t end = std::min(text.find(separator, start), text.size());
        // Empty pieces are dropped: "a\n\nb" gives "a" and "b".
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Each item's text names its ext_data block by key, so the two strings must match. The checksums
// are computed from the generated data, so changing a pattern needs no other edit.
br::msf_content product_script()
{
    br::msf_content script;
    const auto flash = hex_image(17);
    script.ext_data["FLASH"] = flash;
    script.items[20] = zvbttool::format_string("FLASHDATA FLASH CHECKSUM %X", br::lines_digest_sum(flash));
    const auto code = hex_image(16);
    script.ext_data["CODE"] = code;
    script.items[9850] = zvbttool::format_string(
        "APP_CODE_HEX CODE CHECKSUM %X UI_START_OFFSET 0 UI_TOTAL_LENGTH 0", br::lines_digest_sum(code));

    zvbttool::bin_image image;
    image.header.device_key = device_key;
    image.header.company = "ZVKM";
    image.header.project = "bench";
    image.header.data.resize(eeprom_size);
    for (std::size_t i = 0; i < eeprom_size; ++i)
        image.header.data[i] = static_cast<std::uint8_t>(i * 13);
    // Copied after the data is filled, so that both headers start with the same bytes.
    image.base_header = image.header;
    zvbttool::e2pfile::assembled_bin container;
    if (!zvbttool::e2pfile::assemble_bin(image, 0, {}, container))
        std::abort();
    std::string hex;
    for (const std::uint8_t b : container.bytes)
        hex += zvbttool::format_string("%02X", b);
    // 128 hex digits put 64 bytes on each line.
    script.ext_data["EEPROM"] = split_lines(hex, 128, 0);
    script.items[500] = zvbttool::format_string("RAW EEPROM CHECKSUM %X VFYONLY OFF", container.checksum);

    zvbttool::ipf_patch patch;
    patch.device = device_key;
    patch.version = 1;
    patch.brief = "bench";
    // Offsets lie 300 apart, so the 8-byte and 1-byte records don't overlap. The last starts at
    // 199 x 300 + 1 = 59701, inside the 65536-byte image.
    for (std::uint32_t i = 0; i < 200; ++i) {
        if (i % 2 == 0)
            patch.entries.emplace_back(zvbttool::e2p_record::kind_data, "", i * 300, byte_vector(8, 0x5A), 0);
        else
            patch.entries.emplace_back(zvbttool::e2p_record::kind_value, "", i * 300 + 1, byte_vector{0xA5}, 0x0F);
    }
    std::string patch_text;
    if (!zvbttool::e2pfile::format_ipf_text(patch, patch_text))
        std::abort();
    script.ext_data["PATCH"] = split_lines(patch_text, 0, '\n');
    script.items[550] = "PATCHDATA PATCH VFYONLY OFF";
    return script;
}

struct step_row {
    const char* name;
    std::uint32_t key;
    std::string (br::apply_engine::*step)(std::uint32_t);
};
// Steps run in this order on one engine, and item 550 must follow item 500, whose image it
// patches. Keys are the item number times 1000.
constexpr step_row step_rows[] = {
    {"item 20, 17-bank flash image", 20000, &br::apply_engine::step_flash_image},
    {"item 500, 64 KiB EEPROM image", 500000, &br::apply_engine::step_eeprom_image},
    {"item 550, 200-record patch merged", 550000, &br::apply_engine::step_eeprom_patch},
    {"item 9850, 16-bank application code", 9850000, &br::apply_engine::step_app_code},
};

// Takes a copy, so sorting leaves the caller's run order alone. The list must not be empty; an
// even count gives the upper middle value, the third smallest of four.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that isn't a number becomes 0 and is raised to 1, so the medians have a value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    br::init_datacenter_defaults();
    zvbttool::dc_set_size(br::EEPROM_DUT_MAX_SIZE, eeprom_size);
    zvbttool::dc_set_size(br::DEVICE_ID, device_key);
    const br::msf_content script = product_script();

    silent_host host;
    br::apply_engine engine(host);
    std::vector<std::vector<double>> times(std::size(step_rows));
    std::vector<double> totals;
    for (int run = 0; run < runs; ++run) {
        // Every run gets a fresh script and empty results, so none starts from an earlier run's
        // output. The copying stays outside the timed part.
        engine.context().script = script;
        engine.context().results = {};
        double total = 0;
        for (std::size_t i = 0; i < std::size(step_rows); ++i) {
            const auto start = clock_type::now();
            const std::string error = (engine.*step_rows[i].step)(step_rows[i].key);
            const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
            // A non-empty string means the step failed; the program ends before printing any
            // times.
            if (!error.empty()) {
                std::fprintf(stderr, "%s: %s\n", step_rows[i].name, error.c_str());
                return 1;
            }
            times[i].push_back(ms);
            total += ms;
        }
        totals.push_back(total);
    }
    for (std::size_t i = 0; i < std::size(step_rows); ++i)
        std::printf("%-40s %8.1f ms\n", step_rows[i].name, median(times[i]));
    // This is the median of whole runs, not the sum of the step medians. Two steps taking (1, 5),
    // (5, 1) and (1, 1) ms give 6 here, though their medians add up to 2.
    const double total = median(totals);
    std::printf("%-40s %8.1f ms (goal: under 500 ms: %s), median of %d runs\n", "the image steps together", total,
                total < 500.0 ? "met" : "NOT MET", runs);
    // A missed goal is only printed; the exit code stays 0.
    return 0;
}

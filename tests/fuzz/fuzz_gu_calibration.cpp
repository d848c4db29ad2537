// Fuzz target of the board calibration block: a block of any length and
// content goes through parse_calibration_block for both board models, then
// every lookup runs on the record it left, with arguments taken from the
// input. The form byte read first asks for the block's checksum and version
// word to be made right first, so the fuzzer reaches the tables.
#include <cstddef>
#include <cstdint>

#include "benchrun/instruments/wendmark/gu_calibration.h"
#include "fuzz_input.h"

namespace {

using zvbttool::byte_vector;
using namespace zvbttool::zvbtdev;

void make_acceptable(byte_vector& block, gu_block_model model)
{
    if (block.size() != gu_block_size)
        return;
    const std::uint16_t version = model == gu_block_model::model_2_5 ? gu_block_version_model_2_5 : gu_block_version_model_2;
    block[0] = static_cast<std::uint8_t>(version >> 8);
    block[1] = static_cast<std::uint8_t>(version);
    block[2] = 0;
    block[3] = 1;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 1020; ++i)
        sum += block[i];
    for (int i = 0; i < 4; ++i)
        block[1020 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void run_lookups(const gu_calibration& record, const byte_vector& block)
{
    // Arguments from the block's own bytes (any values a reading could give and more).
    std::size_t at = 0;
    const auto next16 = [&] {
        const std::size_t n = block.size();
        const int v = n < 2 ? 0 : static_cast<std::int16_t>((block[at % n] << 8) | block[(at + 1) % n]);
        at += 2;
        return v;
    };
    for (int round = 0; round < 8; ++round) {
        double value = 0;
        (void)voltage_offset_of(record, round - 1, value);
        const int code = next16();
        if (sar_to_voltage(record, code, value))
            check(value == value);
        (void)rssi_from_table(record, next16(), value);
        (void)ble_rssi_from_table(record, 2 + 2 * (round % 3), next16(), value);
        (void)ideal_frequency(record, next16() * 1000, value);
        const double db = next16() / 100.0;
        for (const bool ble : {false, true}) {
            const gu_attenuation exact = find_attenuation_exact(record, ble, db);
            check(exact.attenuator_level == -1 || exact.attenuation == db);
            const gu_attenuation above = find_attenuation_above(record, ble, db);
            const std::vector<double> list = attenuation_list(record, ble);
            check(list.empty() == (above.attenuator_level == -1));
            for (std::size_t i = 1; i < list.size(); ++i)
                check(list[i - 1] < list[i]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zv_fuzz::input in(data, size);
    const std::uint8_t form = in.byte();
    const byte_vector rest = in.take(size);
    for (const gu_block_model model : {gu_block_model::model_2, gu_block_model::model_2_5}) {
        byte_vector block = rest;
        if ((form & 1) != 0)
            make_acceptable(block, model);
        gu_calibration record;
        const bool ok = parse_calibration_block(record, block, model);
        check(ok == record.valid);
        check(!ok || (record.gu_key.size() == 8 && block.size() == gu_block_size));
        run_lookups(record, block);
    }
    return 0;
}

// The system group's EEPROM items: the script's image written and read back
// (500), the verification image compared (9705) and the patch applied or
// checked (550). The apply step has put the image, the verification image and
// the patch into the datacenter; the items read no files.

#include <algorithm>
#include <cstdlib>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/eeprom_param_lists.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// Zero is a real failure code here. The items use -1 for a pass, so a test such as "code != 0"
// would misread a failed compare as success.
constexpr int code_compare = 0;
constexpr int code_i2c = 1;
constexpr int code_device = 3;

constexpr column_row write_columns[] = {
    {kind_integer, "050000:ITEM NO"}, {kind_text, "050005:FILENAME"}, {kind_boolean, "050006:VFYONLY"},
    {kind_integer, "050099:TIME"},    {kind_end, ""},
};
constexpr column_row verify_columns[] = {
    {kind_integer, "970500:ITEM NO"}, {kind_text, "970505:FILENAME"}, {kind_integer, "970599:TIME"}, {kind_end, ""}};
constexpr column_row patch_columns[] = {
    {kind_integer, "055000:ITEM NO"}, {kind_text, "055005:FILENAME"}, {kind_boolean, "055006:VFYONLY"},
    {kind_integer, "055099:TIME"},    {kind_end, ""},
};

// Keys whose image gets bit 1 of byte 114 set before it is written.
constexpr std::uint32_t option_bit_keys[] = {0x01728201, 0x01738201, 0x01E28201};
// This is an index counted from zero, so an image needs at least 115 bytes before it holds this
// byte.
constexpr std::size_t option_byte = 114;

// The item's parameters, each recorded in its column as it is read; reading
// stops at the first one missing (a flag that is no switch counts as missing).
struct item_params {
    // Set only after the last parameter has been read, so a caller that sees false knows nothing
    // about which parameter was missing. Columns filled before the gap keep their values.
    bool complete = false;
    bool verify_only = false;
};

struct param_spec {
    const char* key;
    // Selects the reader: a flag goes through get_bool into verify_only, anything else is read as
    // text and only recorded. All flags share that one destination, so a list can usefully hold a
    // single flag.
    bool flag;
    const char* column;
};

// The order of specs is also the order in which columns are filled. With PATH before VFYONLY, a
// bad VFYONLY still leaves the file name in its column; with the order turned round, a missing
// PATH still leaves the flag.
item_params read_params(element_type& group, const std::string& text, std::initializer_list<param_spec> specs)
{
    item_params out;
    zvparser parser(text);
    if (!parser.parse())
        return out;
    for (const param_spec& spec : specs) {
        if (spec.flag) {
            if (!parser.get_bool(spec.key, out.verify_only))
                return out;
            group.set_result_value(spec.column, out.verify_only ? "1" : "0");
        } else {
            std::string value;
            if (!parser.get_string(spec.key, value))
                return out;
            group.set_result_value(spec.column, value);
        }
    }
    out.complete = true;
    return out;
}

// The image under key; 0 with it, else the failure's text.
const char* take_image(const std::string& key, byte_vector& image)
{
    // Both failures return string literals, so the pointer stays valid for the caller, who puts it
    // into the item's error text. An empty image is refused here, because a zero-length write or
    // compare would pass without checking anything.
    if (!dc_get_bytes(key, image))
        return "get eeprom content from DCenter";
    if (image.empty())
        return "eeprom content from DCenter is empty";
    return nullptr;
}

// Reads length bytes from address 0; the status, traced when it failed.
int read_back(zvbtdev::dutbase_type& dut, std::size_t length, byte_vector& out)
{
    const int status = dut.readEEPROM(0, static_cast<std::uint32_t>(length), out, eeprom_timeout_ms);
    if (status != 0)
        get_trace_printer()("readEEPROM Failed! %d", status);
    return status;
}

// Compares the DUT's EEPROM with the image, the DUT's parameter regions that
// end within the image taken as equal; the item's code.
int verify_image(zvbtdev::dutbase_type& dut, const byte_vector& image)
{
    byte_vector actual;
    if (read_back(dut, image.size(), actual) != 0)
        return code_device;
    // Each parameter region is overwritten in the read-back copy with the image's own bytes, so
    // whatever the DUT holds there cannot cause a mismatch. Nothing is written to the DUT.
    for (const std::uint32_t id : eeprom_param_ids(dut.device_key())) {
        const zvbtdev::item_location at = dut.eeprom_item_location(static_cast<int>(id));
        const std::size_t end = std::size_t{at.address} + at.length;
        // A region is excused only as a whole. With a 256-byte image, a region at 250 of length 10
        // ends at 260, so it is skipped and its bytes 250 to 255 are compared like the rest. The
        // check against actual also keeps the copy inside a read that came back short.
        if (!at.has_address() || end > image.size() || end > actual.size())
            continue;
        std::copy(image.begin() + at.address, image.begin() + static_cast<long>(end), actual.begin() + at.address);
    }
    // Vector comparison includes the size, so a read that returned fewer bytes than the image
    // fails here as well.
    if (actual != image) {
        get_trace_printer()("compare eeprom table failed!");
        return code_compare;
    }
    return -1;
}

// The common frame's end: TIME and the output line once the content was
// found, then the verdict (-1 passes).
errline_type finish(element_type& group, const char* time_column, std::uint32_t started, std::uint32_t item, int code)
{
    // The subtraction is modulo 2^32, so a clock that wraps during the item still gives the right
    // duration: from 0xFFFFFFF0 to 0x00000010 is 32 ms.
    const int elapsed = static_cast<int>(platform::time_get_time() - started);
    group.set_result_value(time_column, format_string("%d", elapsed));
    group.output_msg(format_string("'time:%d msec'", elapsed));
    if (code == -1)
        return errline_type();
    return errline_type(item, code, std::string());
}

// Writes bytes at address and reads them back (item 550's data record); the code.
int write_data_record(zvbtdev::dutbase_type& dut, const e2p_record& record)
{
    const auto address = static_cast<std::uint16_t>(record.address);
    // A nonzero status from the write or the read gives code_device, while bytes that were read
    // but differ give code_compare, so the item's code tells a failed transfer from content that
    // did not stick.
    if (const int status = dut.writeEEPROMVec(address, record.data, eeprom_timeout_ms); status != 0) {
        get_trace_printer()("writeEEPROM Failed! %d", status);
        return code_device;
    }
    byte_vector back;
    if (const int status = dut.readEEPROM(address, static_cast<std::uint32_t>(record.data.size()), back,
                                          eeprom_timeout_ms);
        status != 0) {
        get_trace_printer()("readEEPROM Failed! %d", status);
        return code_device;
    }
    // The size is tested apart from the content so that a short read gets its own trace text; both
    // cases return the same code.
    if (back.size() != record.data.size()) {
        get_trace_printer()("write and read size are not equal");
        return code_compare;
    }
    if (back != record.data) {
        get_trace_printer()("memory compare faild!");
        return code_compare;
    }
    return -1;
}

// Bits set in the mask come from the record, the others from the old byte. With old 0xA5, mask
// 0x0F and data 0x3C the result is 0xA0 | 0x0C = 0xAC. The record must hold at least one byte,
// since front() on an empty vector is undefined; callers check this first.
std::uint8_t masked(std::uint8_t old, const e2p_record& record)
{
    return static_cast<std::uint8_t>((old & ~record.mask) | (record.data.front() & record.mask));
}

// Read, merge under the mask, write and read back one byte (item 550); the code.
int write_masked_record(zvbtdev::dutbase_type& dut, const e2p_record& record)
{
    const auto address = static_cast<std::uint16_t>(record.address);
    byte_vector old;
    // The current byte has to be read for every record, because the bits outside the mask must
    // survive and an earlier record may have changed the same byte. A read that succeeds but
    // returns nothing counts as a device failure too, as there is no byte to merge into.
    if (const int status = dut.readEEPROM(address, 1, old, eeprom_timeout_ms); status != 0 || old.empty()) {
        get_trace_printer()("readEEPROM Failed! %d", status);
        return code_device;
    }
    const std::uint8_t value = masked(old.front(), record);
    if (const int status = dut.writeEEPROM(address, 1, &value, eeprom_timeout_ms); status != 0) {
        get_trace_printer()("writeEEPROM Failed! %d", status);
        return code_device;
    }
    byte_vector back;
    if (const int status = dut.readEEPROM(address, 1, back, eeprom_timeout_ms); status != 0) {
        get_trace_printer()("readEEPROM Failed! %d", status);
        return code_device;
    }
    if (back.size() != 1 || back.front() != value) {
        get_trace_printer()("memory compare faild!");
        return code_compare;
    }
    return -1;
}

// Written as a subtraction so that address + length cannot overflow; the first test keeps the
// subtraction from going below zero. For a size of 256, address 250 takes 6 bytes but not 7.
bool within(std::uint32_t address, std::size_t length, std::size_t size)
{
    return address <= size && length <= size - address;
}

// Item 550's verify-only mode: the patched contents expected against the
// contents read; a record outside the bytes read fails before any compare.
int verify_patch(zvbtdev::dutbase_type& dut, const e2p_patch_data& patch)
{
    const std::int32_t size = chip_eeprom_size(dut.device_key());
    byte_vector actual;
    // A negative chip size is raised to 0 first, since the cast to size_t would turn it into a
    // huge length.
    if (read_back(dut, static_cast<std::size_t>(std::max(size, 0)), actual) != 0)
        return code_device;
    // Both loops check against the number of bytes actually read, not the chip size, because the
    // copies and the indexing below work on vectors of that length.
    for (const e2p_record& record : patch.first)
        if (!within(record.address, record.data.size(), actual.size()))
            return step_code::bad_input;
    // An empty masked record is refused here because masked() takes its first byte.
    for (const e2p_record& record : patch.second)
        if (record.data.empty() || !within(record.address, 1, actual.size()))
            return step_code::bad_input;
    // Starting from the DUT's own contents means that bytes no record touches compare equal, and
    // only the patched places can fail.
    byte_vector expected = actual;
    for (const e2p_record& record : patch.first)
        std::copy(record.data.begin(), record.data.end(), expected.begin() + record.address);
    // A region is left out of the compare as far as it lies within the bytes read.
    for (const std::uint32_t id : eeprom_param_ids(dut.device_key())) {
        const zvbtdev::item_location at = dut.eeprom_item_location(static_cast<int>(id));
        if (!at.has_address() || at.address >= actual.size())
            continue;
        // Unlike verify_image, a region that runs past the end is clipped and not skipped: with
        // 256 bytes read, a region at 250 of length 10 leaves bytes 250 to 255 out of the compare.
        const std::size_t end = std::min<std::size_t>(std::size_t{at.address} + at.length, actual.size());
        std::copy(actual.begin() + at.address, actual.begin() + static_cast<long>(end), expected.begin() + at.address);
    }
    // The merge starts from the expected byte, so a masked record lands on top of a data record
    // for the same address, in the order used when the patch is applied. Data 0x50 followed by
    // 0x01 under mask 0x01 expects 0x51.
    for (const e2p_record& record : patch.second)
        expected[record.address] = masked(expected[record.address], record);
    return expected == actual ? -1 : code_compare;
}

}  // namespace

errline_type system_type::item_write_eeprom(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming)
{
    if (owner == nullptr)
        return unregistered_item_failure();
    begin_item(*owner, item_spec{"write eeprom", write_columns}, item);
    // Parameters are read before the incoming failure is looked at, so an item skipped because of
    // an earlier failure still shows its file name and flag in the results.
    const item_params read =
        read_params(*this, params, {{"PATH", false, "050005:FILENAME"}, {"VFYONLY", true, "050006:VFYONLY"}});
    if (incoming.failed)
        return incoming;
    if (!read.complete)
        return errline_type(item, step_code::bad_input, std::string());
    byte_vector image;
    if (const char* missing = take_image(EEPROM_CONTENT, image))
        return errline_type(item, step_code::not_available, missing);

    // The clock starts once the image is at hand. Returns above this point leave TIME empty and
    // print no output line; those below go through finish() and report both.
    const std::uint32_t started = platform::time_get_time();
    // The verify-only path leaves before the option bit is set, so it compares against the image
    // exactly as the datacenter holds it, and it does not request a reload.
    if (read.verify_only)
        return finish(*this, "050099:TIME", started, item, verify_image(*dut, image));

    const std::uint32_t key = dut->device_key();
    // The size test must come first, as a shorter image has no such byte. The bit is set in this
    // function's own vector, and the read-back below is compared with that changed image: a byte
    // of 0x41 is written and expected as 0x43.
    if (image.size() > option_byte &&
        std::find(std::begin(option_bit_keys), std::end(option_bit_keys), key) != std::end(option_bit_keys))
        image[option_byte] |= 0x02;
    std::uint32_t step_start = platform::time_get_time();
    if (const int status = dut->writeEEPROMVec(0, image, eeprom_timeout_ms); status != 0) {
        get_trace_printer()("writeEEPROM Failed! %d", status);
        return finish(*this, "050099:TIME", started, item, code_device);
    }
    get_trace_printer()(" write eeprom %d time : %d ms", static_cast<int>(image.size()),
                        static_cast<int>(platform::time_get_time() - step_start));
    step_start = platform::time_get_time();
    byte_vector back;
    if (read_back(*dut, image.size(), back) != 0)
        return finish(*this, "050099:TIME", started, item, code_device);
    get_trace_printer()(" read eeprom %d time : %d ms", static_cast<int>(image.size()),
                        static_cast<int>(platform::time_get_time() - step_start));
    // The compare is strict: parameter regions are not excused as in verify_image, because the
    // whole image, those regions included, has just been written.
    if (back != image) {
        get_trace_printer()("compare eeprom table failed!");
        return finish(*this, "050099:TIME", started, item, code_compare);
    }
    // Reached only after the read-back matched, so a failed write or compare does not set the
    // reload mark.
    owner->set_result_value(std::string(XXXXXX_SYS_NEED_RELOAD_EEP), "1");
    return finish(*this, "050099:TIME", started, item, -1);
}

errline_type system_type::item_verify_eeprom_full(std::uint32_t item, const std::string& params,
                                                  const errline_type& incoming)
{
    if (owner == nullptr)
        return unregistered_item_failure();
    begin_item(*owner, item_spec{"verify eeprom full", verify_columns}, item);
    const item_params read = read_params(*this, params, {{"PATH", false, "970505:FILENAME"}});
    if (incoming.failed)
        return incoming;
    if (!read.complete)
        return errline_type(item, step_code::bad_input, std::string());
    byte_vector image;
    // The image comes from EEPROM_VERIFY_CONTENT, a separate key from the one the write item uses.
    // PATH is only recorded, yet the item fails without it.
    if (const char* missing = take_image(EEPROM_VERIFY_CONTENT, image))
        return errline_type(item, step_code::not_available, missing);
    const std::uint32_t started = platform::time_get_time();
    return finish(*this, "970599:TIME", started, item, verify_image(*dut, image));
}

errline_type system_type::item_sys_eeprom_patch(std::uint32_t item, const std::string& params,
                                                const errline_type& incoming)
{
    if (owner == nullptr)
        return unregistered_item_failure();
    begin_item(*owner, item_spec{"eeprom patch", patch_columns}, item);
    const item_params read =
        read_params(*this, params, {{"VFYONLY", true, "055006:VFYONLY"}, {"PATH", false, "055005:FILENAME"}});
    if (incoming.failed)
        return incoming;
    if (!read.complete)
        return errline_type(item, step_code::bad_input, std::string());
    const e2p_patch_data patch = get_e2p_patch();
    // An empty patch passes at once, with no device access, no TIME and no output line.
    if (patch.first.empty() && patch.second.empty())
        return errline_type();

    const std::uint32_t started = platform::time_get_time();
    // This comes before the verify-only branch because both modes access the EEPROM. A failure
    // ends the item with code_i2c before any record is read or written.
    if (dut->eeprom_type() == 2) {
        if (const int status = dut->e2p_i2c_setting(false, 0, 0, 0); status != 0) {
            get_trace_printer()("e2p_i2c_setting Failed! %d", status);
            return finish(*this, "055099:TIME", started, item, code_i2c);
        }
    }
    if (read.verify_only)
        return finish(*this, "055099:TIME", started, item, verify_patch(*dut, patch));

    int code = -1;
    // A failure ends this loop only. The masked records below are still processed, and code keeps
    // this failure unless one of them replaces it.
    for (const e2p_record& record : patch.first) {
        if (const int failed = write_data_record(*dut, record); failed != -1) {
            code = failed;
            break;
        }
    }
    for (const e2p_record& record : patch.second) {
        // The masked write handles exactly one byte, so any other kind or length stops the loop.
        // The check is made record by record, which means earlier records are already in the
        // EEPROM when it fails.
        if (record.kind != e2p_record::kind_value || record.data.size() != 1) {
            get_trace_printer()("system has something warning : len : %d, type : %d",
                                static_cast<int>(record.data.size()), static_cast<int>(record.kind));
            code = step_code::not_available;
            break;
        }
        if (const int failed = write_masked_record(*dut, record); failed != -1) {
            code = failed;
            break;
        }
    }
    // Set after a failed record as well, since records before it may already have changed the
    // EEPROM. The verify-only path and the empty patch return earlier and leave it unset.
    owner->set_result_value(std::string(XXXXXX_SYS_NEED_RELOAD_EEP), "1");
    return finish(*this, "055099:TIME", started, item, code);
}

}  // namespace zvbttool::benchrun

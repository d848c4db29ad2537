/*
 * Reads a Bluetooth address and device name from an NFC tag and tells the view, tick by tick, what
 * to change. step follows a state number: 1 checks the address mode, 2 and 3 animate a text, 4
 * reads, and 5 ends the sequence and returns to 0. The read itself blocks, so it runs on a worker
 * thread that state 4 starts and then polls. The thread and its owner meet only in a shared state
 * under a lock, where a generation number tells a wanted result from an abandoned one.
 */
#include "benchrun/views/nfc_tag_reader.h"

#include <utility>

#include "benchrun/instruments/acr122/acr122.h"
#include "benchrun/base/conversions.h"
#include "benchrun/views/two_site_model.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

tag_read_result read_tag_once(const std::string& reader_name)
{
    tag_read_result result;
    auto reader = zvbtdev::make_acr122(reader_name);
    // A reader that cannot be made and a connection that fails end alike, with the status the
    // result was built with.
    if (!reader || !reader->connect(nfc_connect_timeout)) {
        get_trace_printer()("[ERROR] Tag connection timeout");
        return result;
    }
    const auto data = reader->read_tag();
    if (data.empty()) {
        get_trace_printer()("[ERROR] Tag dump Data Area Null");
        result.status = tag_read_result::empty_data;
        return result;
    }
    if (!zvbtdev::parse_tag_tlv(data.data(), data.size(), result.address, result.items)) {
        get_trace_printer()("[ERROR] paser_content fail");
        result.status = tag_read_result::bad_data;
        return result;
    }
    result.status = tag_read_result::read;
    return result;
}

tag_read_worker::tag_read_worker(tag_read_function function)
    : read(std::move(function)), state(std::make_shared<shared_state>())
{
}

tag_read_worker::~tag_read_worker()
{
    // Abandoning only discards the result. The join still waits for a read under way to return,
    // because destroying a joinable std::thread terminates the program.
    abandon();
    if (thread.joinable()) {
        thread.join();
    }
}

void tag_read_worker::start(const std::string& reader_name)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        // One read at a time: a start during a read is ignored, and its reader name is dropped.
        if (state->running) {
            return;
        }
        state->running = true;
        state->result.reset();
        generation = state->generation;
    }
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // would terminate the program.
    if (thread.joinable()) {
        thread.join();   // the previous read has ended
    }
    thread = std::thread([shared = state, function = read, reader_name, generation] {
        tag_read_result result = function(reader_name);
        std::lock_guard<std::mutex> guard(shared->lock);
        // A read started at generation 4 and abandoned (now 5) loses its result here, yet still
        // clears running below so that the next start can go ahead.
        if (shared->generation == generation) {
            shared->result = std::move(result);
        }
        shared->running = false;
        shared->done.notify_all();
    });
}

bool tag_read_worker::busy() const
{
    std::lock_guard<std::mutex> guard(state->lock);
    return state->running;
}

std::optional<tag_read_result> tag_read_worker::poll()
{
    std::lock_guard<std::mutex> guard(state->lock);
    // Each result is handed out once; a second poll finds nothing until another read ends.
    return std::exchange(state->result, std::nullopt);
}

void tag_read_worker::abandon()
{
    std::lock_guard<std::mutex> guard(state->lock);
    // running stays set while the old read goes on, so a start right after this does nothing until
    // that read has returned.
    ++state->generation;
    state->result.reset();
}

void tag_read_worker::wait_idle()
{
    std::unique_lock<std::mutex> guard(state->lock);
    state->done.wait(guard, [&] { return !state->running; });
}

nfc_tag_reader::nfc_tag_reader(view_variant kind, int site_number, tag_read_function read)
    : variant(kind), site(site_number), worker(std::move(read))
{
}

std::string nfc_tag_reader::frame()
{
    static const char* const single_wait[] = {"DUT>   READER", "DUT >  READER", "DUT  > READER", "DUT   >READER"};
    static const char* const two_wait[] = {">  READER", " > READER", "  >READER"};
    static const char* const single_write[] = {"PROCESS.   ", "PROCESS..  ", "PROCESS... ", "PROCESS...."};
    static const char* const two_write[] = {"PROCESS.  ", "PROCESS.. ", "PROCESS..."};
    const bool single = variant == view_variant::single_site;
    const unsigned count = single ? 4 : 3;
    // The waiting and process texts of a view have equally many frames, so one counter serves
    // both. A counter of 5 gives frame 1 of 4 for a single site and frame 2 of 3 for two sites.
    const unsigned index = counter++ % count;
    if (current == 3) {
        return single ? single_write[index] : two_write[index];
    }
    return single ? single_wait[index] : two_wait[index];
}

nfc_outcome nfc_tag_reader::step(std::optional<std::uint32_t> address_mode, const std::optional<std::string>& reader_name)
{
    nfc_outcome outcome;
    const bool two_site = variant == view_variant::two_site;
    switch (current) {
    case 1:
        // With no mode known the state stays 1, and the next tick asks again.
        if (!address_mode) {
            return outcome;
        }
        if (*address_mode != address_mode_from_tag) {
            outcome.timer = nfc_outcome::stop;
            current = 0;
            if (two_site) {
                outcome.edit_visible = true;
                outcome.hide_site2_labels = site == 2;
            }
            return outcome;
        }
        // The read starts with the next tick, in state 4. Run stays disabled until a tag gives a
        // usable address and name.
        current = 4;
        outcome.timer = nfc_outcome::every_tick;
        outcome.run_enabled = false;
        if (two_site) {
            outcome.edit_visible = false;
        }
        return outcome;
    case 2:
    case 3:
        outcome.result_text = frame();
        return outcome;
    case 4:
        return read_step(reader_name);
    case 5:
        return end_read();
    default:
        return outcome;
    }
}

nfc_outcome nfc_tag_reader::read_step(const std::optional<std::string>& reader_name)
{
    nfc_outcome outcome;
    outcome.prompt = frame();
    // Polled before busy is asked, so a finished result is taken before another read can replace
    // it. The tick that takes a result starts no read; a retry begins one tick later.
    auto result = worker.poll();
    if (result) {
        nfc_outcome taken = take_read(*result);
        // Keeps the animation moving unless take_read set a prompt itself, as a good read does
        // with an empty one.
        if (!taken.prompt) {
            taken.prompt = outcome.prompt;
        }
        return taken;
    }
    if (worker.busy()) {
        return outcome;
    }
    if (!reader_name) {
        get_trace_printer()("[ERROR] Get NFC reader name fail in Test_Single");
        return outcome;
    }
    worker.start(*reader_name);
    return outcome;
}

nfc_outcome nfc_tag_reader::take_read(const tag_read_result& result)
{
    nfc_outcome outcome;
    const bool single = variant == view_variant::single_site;
    device_name.clear();
    outcome.address_label = std::string();
    switch (result.status) {
    case tag_read_result::no_tag:
        return outcome;   // the next tick reads again
    case tag_read_result::empty_data:
    case tag_read_result::bad_data:
        // The single-site view gives up on unusable data. The two-site view stays in state 4 and
        // reads the tag again.
        if (single) {
            current = 5;
        }
        return outcome;
    case tag_read_result::read:
        break;
    }
    address = result.address;
    get_trace_printer()("[INFO] BT_Addr %s ", bd_address_to_text(address, ":").c_str());
    auto name = result.items.find(zvbtdev::eir_complete_local_name);
    // A tag without a name entry is accepted: device_name stays empty and the address alone
    // enables the run. An entry that is present but empty is refused.
    if (name != result.items.end()) {
        if (name->second.empty()) {
            get_trace_printer()("[ERROR] Device Name is Null in eir map");
            if (single) {
                outcome.status_line = text_tag_data_error;
                current = 5;
            }
            return outcome;
        }
        const std::string text = zvbtdev::bytes_to_string(name->second);
        const std::size_t limit = single ? single_view_name_limit : two_site_name_limit;
        // A name of exactly the limit passes; one byte more is refused.
        if (text.size() > limit) {
            get_trace_printer()("[ERROR] Device Name is Null in raw2devname()");
            if (single) {
                current = 5;
            }
            return outcome;
        }
        device_name = text;
        get_trace_printer()("[INFO] DevName %s", device_name.c_str());
    }
    current = 5;
    outcome.run_enabled = true;
    outcome.prompt = std::string();
    outcome.address_label = bd_address_to_text(address, ":");
    return outcome;
}

nfc_outcome nfc_tag_reader::end_read()
{
    nfc_outcome outcome;
    outcome.timer = nfc_outcome::stop;
    if (variant == view_variant::single_site) {
        outcome.result_text = std::string();
        outcome.header_labels_restored = true;
    }
    current = 0;
    return outcome;
}

nfc_outcome nfc_tag_reader::on_tag_state(int value)
{
    nfc_outcome outcome;
    const bool single = variant == view_variant::single_site;
    // Set before the switch, so an unknown value also keeps the timer ticking while the state
    // stays as it was.
    outcome.timer = nfc_outcome::every_tick;
    switch (value) {
    case 0:
        outcome.result_colour = colour_fail;
        outcome.header_labels_black = single;
        current = 2;
        return outcome;
    case 1:
        current = 3;
        return outcome;
    case 2:
        current = 5;
        // State 5 has only the closing step left, so the timer is asked to fire at once; the
        // single-site view is also told to run that step directly.
        outcome.timer = nfc_outcome::at_once;
        outcome.run_step_now = single;
        return outcome;
    default:
        return outcome;
    }
}

nfc_outcome nfc_tag_reader::finish()
{
    // Comes before the state check, so a late result is dropped even when the sequence has already
    // ended.
    worker.abandon();
    if (current == 0) {
        return {};
    }
    current = 5;
    // State 5 uses neither the address mode nor the reader name, so both may be left out.
    return step(std::nullopt, std::nullopt);
}

}  // namespace zvbttool::benchrun

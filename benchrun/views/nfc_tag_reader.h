#pragma once
// FROM TAG address input of the test views: per site a state machine on the
// window thread (0 idle, 1 check the mode, 2 tag-wait animation, 3 tag-write
// animation, 4 read the tag, 5 finish) stepped by the site's NFC timer, and a
// worker thread per site that does the reader work, so a tag awaited never
// holds up the window.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "benchrun/instruments/acr122/ndef_oob.h"
#include "benchrun/views/prepare_site.h"

namespace zvbttool::benchrun {

inline constexpr int nfc_tick_ms = 200;
inline constexpr std::int64_t nfc_connect_timeout = 50;
inline constexpr std::size_t single_view_name_limit = 32;
inline constexpr std::size_t two_site_name_limit = 16;
inline constexpr const char* text_tag_data_error = "Tag Data Error";

// One read of the tag on a reader.
struct tag_read_result {
    enum status_kind { no_tag, empty_data, bad_data, read };
    status_kind status = no_tag;
    std::uint64_t address = 0;
    zvbtdev::oob_items items;
};
using tag_read_function = std::function<tag_read_result(const std::string& reader_name)>;
// make_acr122, connect with 50, read_tag, parse_tag_tlv.
tag_read_result read_tag_once(const std::string& reader_name);

// Runs one read at a time on its own thread; the window thread starts it and
// polls for the result. A read abandoned ends on its own and is dropped.
class tag_read_worker {
public:
    explicit tag_read_worker(tag_read_function read = read_tag_once);
    ~tag_read_worker();
    tag_read_worker(const tag_read_worker&) = delete;
    tag_read_worker& operator=(const tag_read_worker&) = delete;

    // Starts a read unless one is under way.
    void start(const std::string& reader_name);
    bool busy() const;
    // The finished read's result, once.
    std::optional<tag_read_result> poll();
    // Drops the read under way (its result is never handed out).
    void abandon();
    // Tests: waits until no read is under way.
    void wait_idle();

private:
    struct shared_state {
        std::mutex lock;
        std::condition_variable done;
        bool running = false;
        std::uint64_t generation = 0;
        std::optional<tag_read_result> result;
    };
    tag_read_function read;
    std::shared_ptr<shared_state> state;
    std::thread thread;
};

// What one step asks of the view; unset fields stay as they are.
struct nfc_outcome {
    enum timer_action { keep, stop, every_tick, at_once };
    timer_action timer = keep;
    std::optional<std::string> result_text;         // the site's result field
    std::optional<std::uint32_t> result_colour;
    std::optional<std::string> prompt;              // the site's prompt label
    std::optional<std::string> address_label;
    std::optional<std::string> status_line;         // single-site view: label 1127
    std::optional<bool> run_enabled;
    std::optional<bool> edit_visible;               // two-site view
    bool hide_site2_labels = false;                 // two-site view, site 2 outside FROM TAG
    bool header_labels_black = false;               // single-site view: 1204, 1080, 1317
    bool header_labels_restored = false;
    bool run_step_now = false;                      // single-site view, kind 13 value 2
};

class nfc_tag_reader {
public:
    nfc_tag_reader(view_variant variant, int site, tag_read_function read = read_tag_once);

    int state() const { return current; }
    std::uint64_t tag_address() const { return address; }
    const std::string& tag_device_name() const { return device_name; }

    // Show and each result: state 1 (the timer then runs at once).
    void check_mode() { current = 1; }
    // One timer tick. address_mode: SIZE_BTADDR_TYPE (absent: nothing);
    // reader_name: the reader to read (absent: the read waits, with a trace).
    nfc_outcome step(std::optional<std::uint32_t> address_mode, const std::optional<std::string>& reader_name);
    // Kind 13 from the tag item.
    nfc_outcome on_tag_state(int value);
    // Leaving the view: an active state finishes and a read under way is dropped.
    nfc_outcome finish();
    // Tests: waits for the read under way.
    void wait_for_read() { worker.wait_idle(); }

private:
    nfc_outcome read_step(const std::optional<std::string>& reader_name);
    nfc_outcome take_read(const tag_read_result& result);
    nfc_outcome end_read();
    std::string frame();

    view_variant variant;
    int site;
    int current = 0;
    unsigned counter = 0;
    std::uint64_t address = 0;
    std::string device_name;
    tag_read_worker worker;
};

}  // namespace zvbttool::benchrun

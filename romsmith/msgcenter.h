#pragma once
// The image builder's message centre: the process-wide blackboard through
// which the wizard pages and the merge engine share values under small int
// keys (msgcenter_keys below). A window subscribes to a key with a message
// number and is posted {message, 0, 0} every time a value is stored under
// the key, equal or not. One mutex guards the values and the subscriptions
// and is held while subscribers are posted to (a post never blocks); a
// replaced value is released after the lock. Subscriptions are never
// removed; a subscriber that has gone is skipped silently.
//
// Values are immutable once made (msgcenter_values.h), so a handle taken
// from find is read without the lock.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "zvbttool/base/refcount.h"
#include "zvbttool/formats/e2pfile.h"
#include "zvbttool/platform/notify.h"

namespace zvbttool::romsmith {

void reset_msgcenter_for_tests();

// The keys of the centre, with the value class stored under each.
namespace msgcenter_keys {
inline constexpr int device_key = 0;          // size: device key of the default image
inline constexpr int merge_type = 1;          // size: 0 image container (".bin"), 1 patch file (".ipf")
inline constexpr int default_image_path = 2;  // text
inline constexpr int output_path = 3;         // text: the output file chosen by the user
inline constexpr int default_image = 4;       // image, padded with 0xFF to the EEPROM size
inline constexpr int merge_list = 5;          // text list: the merge-list rows, top to bottom
inline constexpr int company_name = 6;        // text
inline constexpr int project_name = 7;        // text
inline constexpr int written_image_path = 8;  // text: the image container written by the generation
inline constexpr int written_text_path = 9;   // text: the EEPROM text file written beside it
inline constexpr int written_checksum = 10;   // size: 16-bit checksum of the written container
inline constexpr int patch = 11;              // patch: the patch content to be written
inline constexpr int patch_merge_mode = 12;   // size: 13 or 14 (patch_merge_*)
}  // namespace msgcenter_keys

// Merge types stored under key 1; 2 is what an unset key reads as.
inline constexpr int merge_type_bin = 0;
inline constexpr int merge_type_ipf = 1;
inline constexpr int merge_type_unset = 2;

// Patch merge modes of extension-data devices stored under key 12.
inline constexpr int patch_merge_default_image = 13;  // merge the default image into the patch
inline constexpr int patch_merge_low_bytes = 14;      // replace the merge images' bytes below 0x0600

// The messages the pages subscribe with.
inline constexpr std::uint32_t msg_device_key_changed = 2024;  // merge-list page, key 0
inline constexpr std::uint32_t msg_merge_type_changed = 2025;  // output-path page, key 1

class msgcenter final : public refcount {
public:
    // Base of every stored value: the key it was made for and its type code.
    class element_type : public refcount {
    public:
        element_type(int key, int type_code) : key(key), type_code(type_code) {}

        const int key;
        const int type_code;
    };

    using element_handle = handle<const element_type>;

    // The one centre of the process, made by the first call.
    static handle<msgcenter> get_instance();

    // Stores value under key (replacing the previous one) and posts the key's
    // subscribers in subscription order.
    void notify_subscribers(int key, element_handle value);
    // The value under key, or an empty handle.
    element_handle find(int key) const;
    // Adds {window, message} to the key's subscribers unless the window is
    // already one of them (then its first message stays).
    void subscribe(int key, const std::weak_ptr<platform::notify_target>& window, std::uint32_t message);

private:
    friend void reset_msgcenter_for_tests();
    struct instance_holder;

    struct subscriber {
        std::weak_ptr<platform::notify_target> window;
        std::uint32_t message = 0;
        std::uintptr_t wparam = 0;
        std::intptr_t lparam = 0;
    };

    msgcenter() = default;

    // Empties values and subscriptions, releasing them after the lock.
    void release_all();

    mutable boost::mutex lock;
    std::map<int, element_handle> values;                 // guarded by lock
    std::map<int, std::vector<subscriber>> subscribers;   // likewise
};

// The pages' operations on the one centre.
void msgcenter_set(int key, msgcenter::element_handle value);
msgcenter::element_handle msgcenter_get(int key);
// The int under key; -1 when the key holds nothing.
int msgcenter_get_size(int key);
// The int under key 1; 2 when it holds nothing.
int msgcenter_get_merge_type();
// A copy of the image under key 4; an empty image when it holds nothing.
bin_image msgcenter_get_image();
void msgcenter_set_string(int key, const std::string& text);
// Stores a size value (an int) under key.
void msgcenter_set_size(int key, int value);
// The text under key; empty when the key holds nothing.
std::string msgcenter_get_string(int key);

}  // namespace zvbttool::romsmith

#pragma once
// The datacenter: the test station's process-wide store of typed values under
// text keys. Settings, run-time state, the loaded script and the counted
// handles of each site's device objects live here; the configuration pages,
// the apply step, the views and every site's tester share them.
//
// Keys compare byte-wise (case-sensitively). A value is an immutable object
// derived from datacenter::element_type; every setter makes a new one and
// replaces the old, so readers hold a counted handle and read it without a
// lock. One process-wide mutex guards the value map and the subscriptions;
// it is held while subscribers are posted to (a post never blocks), never
// while a replaced value is released (a device's destructor may close a port,
// join a thread or call the datacenter).
//
// A window subscribes to a key with a message number and is posted
// {message, 0, 0} every time a value is set for the key (equal or not);
// removing a key notifies nobody. Subscriptions are never removed; a target
// that no longer exists is skipped silently.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/notify.h"

namespace zvbttool {

namespace benchrun {
void reset_station_store_for_tests();
}

class datacenter final : public refcount {
public:
    // Base of every stored value: the key it was made for and its type name
    // (one of the constant texts of the value classes), which the typed
    // getters compare, ignoring case.
    class element_type : public refcount {
    public:
        element_type(std::string key, const char* type_name) : key(std::move(key)), type_name(type_name) {}

        const std::string key;
        const char* const type_name;
    };

    using element_handle = handle<const element_type>;
    using value_map = std::map<std::string, element_handle>;

    // The one instance, made by the first call (at program start, on the window
    // thread, before other threads use the datacenter).
    static handle<datacenter> instance();

    // Stores value under key (a null value is stored as given) and posts the
    // key's subscribers in the order they subscribed.
    void dc_set_element(const std::string& key, element_handle value);
    // The stored value, or null.
    element_handle dc_get_element(const std::string& key) const;
    // Erases the key's value, if any; nobody is notified, subscriptions stay.
    void dc_remove_element(const std::string& key);
    // Adds {window, message} to the key's subscribers unless the window is
    // already one of them (then nothing changes).
    void dc_subscribe(const std::string& key, const std::weak_ptr<platform::notify_target>& window,
                      std::uint32_t message);
    // A copy of the value map (the values are shared), in key order.
    value_map dc_snapshot() const;

private:
    friend void benchrun::reset_station_store_for_tests();
    struct instance_holder;

    // Empties the store and its subscriptions, releasing the values after the
    // lock: at exit, and by the tests' reset; the program never clears it.
    void release_all();

    struct dc_subscription {
        std::weak_ptr<platform::notify_target> window;
        std::uint32_t message = 0;
    };

    datacenter() = default;

    value_map values;                                             // guarded by the process-wide mutex
    std::map<std::string, std::vector<dc_subscription>> subscriptions;   // likewise
};

// The core operations on the instance.
inline void dc_set_element(const std::string& key, datacenter::element_handle value)
{
    datacenter::instance()->dc_set_element(key, std::move(value));
}
inline datacenter::element_handle dc_get_element(const std::string& key)
{
    return datacenter::instance()->dc_get_element(key);
}
inline void dc_remove_element(const std::string& key) { datacenter::instance()->dc_remove_element(key); }
inline void dc_subscribe(const std::string& key, const std::weak_ptr<platform::notify_target>& window,
                         std::uint32_t message)
{
    datacenter::instance()->dc_subscribe(key, window, message);
}
inline datacenter::value_map dc_snapshot() { return datacenter::instance()->dc_snapshot(); }

// A value class: one immutable field of type T under a constant type name.
template <class T, const char* Name>
class dc_value_type final : public datacenter::element_type {
public:
    static constexpr const char* type_name_text = Name;

    dc_value_type(std::string key, T value) : element_type(std::move(key), Name), value(std::move(value)) {}

    const T value;
};

inline constexpr char dc_boolean_type_name[] = "dc_boolean_type";
inline constexpr char dc_size_type_name[] = "dc_size_type";
inline constexpr char dc_size64_type_name[] = "dc_size64_type";
inline constexpr char dc_double_type_name[] = "dc_double_type";
inline constexpr char dc_string_type_name[] = "dc_string_type";
inline constexpr char dc_byte_vector_type_name[] = "dc_byte_vector_type";
inline constexpr char dc_bytes_vector_type_name[] = "dc_bytes_vector_type";
inline constexpr char dc_refptr_type_name[] = "dc_refptr_type";

using dc_boolean_type = dc_value_type<bool, dc_boolean_type_name>;
using dc_size_type = dc_value_type<std::uint32_t, dc_size_type_name>;
using dc_size64_type = dc_value_type<std::uint64_t, dc_size64_type_name>;
using dc_double_type = dc_value_type<double, dc_double_type_name>;
using dc_string_type = dc_value_type<std::string, dc_string_type_name>;
using dc_byte_vector_type = dc_value_type<byte_vector, dc_byte_vector_type_name>;
using dc_bytes_vector_type = dc_value_type<std::vector<byte_vector>, dc_bytes_vector_type_name>;
// Holding the value holds one reference to the object (null allowed).
using dc_refptr_type = dc_value_type<handle<refcount>, dc_refptr_type_name>;

// Whether a stored value's type name is name (ignoring case).
bool dc_type_is(const datacenter::element_type& value, const char* name);

// The value under key as the value class T (checked by its type name): null
// when the key has no value; null, with the stored value in *other, when it
// holds another type.
template <class T>
handle<const T> dc_get_as(const std::string& key, datacenter::element_handle* other = nullptr)
{
    auto stored = dc_get_element(key);
    if (!stored)
        return nullptr;
    const auto* typed = dc_type_is(*stored, T::type_name_text) ? dynamic_cast<const T*>(stored.get()) : nullptr;
    if (typed == nullptr) {
        if (other != nullptr)
            *other = std::move(stored);
        return nullptr;
    }
    return handle<const T>(typed);
}

// Typed setters: a new value object under key, then dc_set_element.
void dc_set_bool(const std::string& key, bool value);
void dc_set_size(const std::string& key, std::uint32_t value);
void dc_set_size64(const std::string& key, std::uint64_t value);
void dc_set_double(const std::string& key, double value);
void dc_set_string(const std::string& key, const std::string& value);
void dc_set_bytes(const std::string& key, const byte_vector& value);
void dc_set_bytes_vector(const std::string& key, const std::vector<byte_vector>& value);
void dc_set_refptr(const std::string& key, handle<refcount> value);

// Typed getters: out gets the type's empty result first (false, 0xFFFFFFFF,
// all 64 bits set, -9999999.99, empty text or vector, null handle); true and
// the stored value when the key holds a value of the type; false when the key
// is absent; false and one "[ERROR] NOT ... type, ID:%s, type:%s" trace line
// when it holds another type (dc_get_refptr traces nothing).
bool dc_get_bool(const std::string& key, bool& out);
bool dc_get_size(const std::string& key, std::uint32_t& out);
bool dc_get_size64(const std::string& key, std::uint64_t& out);
bool dc_get_double(const std::string& key, double& out);
bool dc_get_string(const std::string& key, std::string& out);
bool dc_get_bytes(const std::string& key, byte_vector& out);
bool dc_get_bytes_vector(const std::string& key, std::vector<byte_vector>& out);
bool dc_get_refptr(const std::string& key, handle<refcount>& out);

// The getters' empty results.
inline constexpr std::uint32_t dc_size_empty = 0xFFFFFFFFu;
inline constexpr std::uint64_t dc_size64_empty = ~std::uint64_t{0};
inline constexpr double dc_double_empty = -9999999.99;

}  // namespace zvbttool

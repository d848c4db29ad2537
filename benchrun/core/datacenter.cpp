/*
 * Stores immutable typed values under text keys for the whole process and posts a key's
 * subscribers when it is set. A typed setter wraps its value in a new object and swaps it into the
 * map; a typed getter takes a counted handle out under the lock, checks the type and copies the
 * value with the lock already free. The lock is not recursive, so whatever may run a foreign
 * destructor is moved into a local that outlives the guard.
 */
#include "benchrun/core/datacenter.h"

#include <utility>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "zvbttool/util/trace.h"

namespace zvbttool {

namespace {

// The one lock of the store; it exists from program start, before the instance.
boost::mutex& datacenter_mutex()
{
    static boost::mutex lock;
    return lock;
}

template <class T, class V>
void set_typed(const std::string& key, V&& value)
{
    dc_set_element(key, handle<const T>(new T(key, std::forward<V>(value))));
}

// The empty result is written before the lookup, so a failed read leaves no old value in out. Only
// a type mismatch fills other; an absent key and a stored null both leave it null and trace
// nothing.
template <class T, class V>
bool get_typed(const std::string& key, V& out, const V& empty, const char* mismatch_line)
{
    out = empty;
    datacenter::element_handle other;
    const auto stored = dc_get_as<T>(key, &other);
    if (stored) {
        out = stored->value;
        return true;
    }
    if (other && mismatch_line != nullptr)
        get_trace_printer()(mismatch_line, key.c_str(), other->type_name);
    return false;
}

}  // namespace

// Holds the process's one reference until exit. At exit the values are let
// go first, with the instance still reachable, so a device object whose
// destructor calls the datacenter finds it.
struct datacenter::instance_holder {
    handle<datacenter> instance;

    ~instance_holder()
    {
        if (instance)
            instance->release_all();
    }
};

handle<datacenter> datacenter::instance()
{
    // The mutex is made first so that it outlives the holder, whose
    // destructor still takes it at exit.
    (void)datacenter_mutex();
    static instance_holder holder{handle<datacenter>(new datacenter())};
    return holder.instance;
}

void datacenter::dc_set_element(const std::string& key, element_handle value)
{
    // Released after the lock: the replaced value may hold the last reference
    // to a device, and so may a target handle taken for posting.
    element_handle replaced;
    std::vector<std::shared_ptr<platform::notify_target>> posted;
    {
        boost::lock_guard<boost::mutex> guard(datacenter_mutex());
        element_handle& slot = values[key];
        // Plain assignment would release the old value here, under the lock, and a destructor
        // calling the datacenter would then deadlock. For a new key the slot starts null, so
        // replaced stays null.
        replaced = std::exchange(slot, std::move(value));
        const auto subscribed = subscriptions.find(key);
        if (subscribed != subscriptions.end()) {
            for (const auto& record : subscribed->second) {
                auto window = record.window.lock();
                if (!window)
                    continue;
                // The value is already in place, so a subscriber reacting to the message reads
                // this value or a later one. Posting under the lock keeps the messages in the
                // order of the sets.
                window->post(record.message, 0, 0);
                posted.push_back(std::move(window));
            }
        }
    }
}

datacenter::element_handle datacenter::dc_get_element(const std::string& key) const
{
    boost::lock_guard<boost::mutex> guard(datacenter_mutex());
    const auto found = values.find(key);
    // The handle is copied while the lock is held, so the value stays alive for the caller even if
    // the key is replaced or removed right after.
    return found == values.end() ? nullptr : found->second;
}

void datacenter::dc_remove_element(const std::string& key)
{
    element_handle removed;
    boost::lock_guard<boost::mutex> guard(datacenter_mutex());
    const auto found = values.find(key);
    if (found == values.end())
        return;
    removed = std::move(found->second);
    values.erase(found);
    // The guard is released before removed (declared first) goes.
}

void datacenter::dc_subscribe(const std::string& key, const std::weak_ptr<platform::notify_target>& window,
                              std::uint32_t message)
{
    boost::lock_guard<boost::mutex> guard(datacenter_mutex());
    // Makes an empty list for a new key, so a window can subscribe before the key has a value.
    auto& list = subscriptions[key];
    for (const auto& record : list) {
        // The same target: same owner, also after it has gone.
        if (!record.window.owner_before(window) && !window.owner_before(record.window))
            return;
    }
    list.push_back(dc_subscription{window, message});
}

datacenter::value_map datacenter::dc_snapshot() const
{
    boost::lock_guard<boost::mutex> guard(datacenter_mutex());
    // Holding the copy keeps its values alive, so a device replaced in the store is not released
    // until the snapshot goes too.
    return values;
}

void datacenter::release_all()
{
    // Swapping empties both maps in one step under the lock; the old contents go at the end of the
    // function, when destructors can call the datacenter again.
    value_map dropped;
    std::map<std::string, std::vector<dc_subscription>> dropped_subscriptions;
    {
        boost::lock_guard<boost::mutex> guard(datacenter_mutex());
        dropped.swap(values);
        dropped_subscriptions.swap(subscriptions);
    }
}

bool dc_type_is(const datacenter::element_type& value, const char* name)
{
    return value.type_name != nullptr && iequals(value.type_name, name);
}

void dc_set_bool(const std::string& key, bool value) { set_typed<dc_boolean_type>(key, value); }
void dc_set_size(const std::string& key, std::uint32_t value) { set_typed<dc_size_type>(key, value); }
void dc_set_size64(const std::string& key, std::uint64_t value) { set_typed<dc_size64_type>(key, value); }
void dc_set_double(const std::string& key, double value) { set_typed<dc_double_type>(key, value); }
void dc_set_string(const std::string& key, const std::string& value) { set_typed<dc_string_type>(key, value); }
void dc_set_bytes(const std::string& key, const byte_vector& value) { set_typed<dc_byte_vector_type>(key, value); }
void dc_set_bytes_vector(const std::string& key, const std::vector<byte_vector>& value)
{
    set_typed<dc_bytes_vector_type>(key, value);
}
void dc_set_refptr(const std::string& key, handle<refcount> value)
{
    // The stored value holds its own reference, so the object lives at least until the key is
    // replaced or removed.
    set_typed<dc_refptr_type>(key, std::move(value));
}

bool dc_get_bool(const std::string& key, bool& out)
{
    return get_typed<dc_boolean_type>(key, out, false, "[ERROR] NOT boolean type, ID:%s, type:%s");
}

bool dc_get_size(const std::string& key, std::uint32_t& out)
{
    // A stored 0xFFFFFFFF equals the empty result, so only the return value tells it from an
    // absent key.
    return get_typed<dc_size_type>(key, out, dc_size_empty, "[ERROR] NOT size type, ID:%s, type:%s");
}

bool dc_get_size64(const std::string& key, std::uint64_t& out)
{
    return get_typed<dc_size64_type>(key, out, dc_size64_empty, "[ERROR] NOT size64 type, ID:%s, type:%s");
}

bool dc_get_double(const std::string& key, double& out)
{
    return get_typed<dc_double_type>(key, out, dc_double_empty, "[ERROR] NOT double type, ID:%s, type:%s");
}

bool dc_get_string(const std::string& key, std::string& out)
{
    return get_typed<dc_string_type>(key, out, std::string(), "[ERROR] NOT string type, ID:%s, type:%s");
}

bool dc_get_bytes(const std::string& key, byte_vector& out)
{
    return get_typed<dc_byte_vector_type>(key, out, byte_vector(), "[ERROR] NOT bytes type, ID:%s, type:%s");
}

bool dc_get_bytes_vector(const std::string& key, std::vector<byte_vector>& out)
{
    return get_typed<dc_bytes_vector_type>(key, out, std::vector<byte_vector>(),
                                           "[ERROR] NOT bytes vector type, ID:%s, type:%s");
}

bool dc_get_refptr(const std::string& key, handle<refcount>& out)
{
    // A stored null handle still returns true, so callers must test out as well as the result.
    return get_typed<dc_refptr_type>(key, out, handle<refcount>(), nullptr);
}

}  // namespace zvbttool

/*
 * Shares values between parts of the process through one table keyed by int, and posts a message
 * to the windows that subscribed to a key. The free functions fetch the single centre and go
 * through notify_subscribers to store or find to read. Typed reads compare the stored type code
 * first, so a key holding another class reads like an empty key. Values and targets that may lose
 * their last reference are parked in locals declared before the lock guard, because locals are
 * destroyed in reverse order and the mutex is then already free.
 */
#include "romsmith/msgcenter.h"

#include <utility>

#include <boost/thread/lock_guard.hpp>

#include "romsmith/msgcenter_values.h"

namespace zvbttool::romsmith {

// Holds the process's one reference until exit, when the values go first.
struct msgcenter::instance_holder {
    handle<msgcenter> instance;

    // Empties the centre explicitly, so the values go here even if another handle still keeps the
    // centre object alive.
    ~instance_holder()
    {
        if (instance)
            instance->release_all();
    }
};

handle<msgcenter> msgcenter::get_instance()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static instance_holder holder{handle<msgcenter>(new msgcenter())};
    return holder.instance;
}

void msgcenter::notify_subscribers(int key, element_handle value)
{
    // Released after the lock: the last reference to a value or a target may go here.
    element_handle replaced;
    std::vector<std::shared_ptr<platform::notify_target>> posted;
    boost::lock_guard<boost::mutex> guard(lock);
    // For a new key, values[key] first creates an empty handle, so replaced stays empty. The value
    // is stored before the subscriber lookup, so a key without subscribers keeps it too.
    replaced = std::exchange(values[key], std::move(value));
    const auto found = subscribers.find(key);
    if (found == subscribers.end())
        return;
    for (const auto& record : found->second) {
        auto window = record.window.lock();
        if (!window)
            continue;
        window->post(record.message, record.wparam, record.lparam);
        // Keeps the locked target alive past the guard; dropping it inside the loop could run its
        // destructor under the mutex.
        posted.push_back(std::move(window));
    }
}

msgcenter::element_handle msgcenter::find(int key) const
{
    boost::lock_guard<boost::mutex> guard(lock);
    const auto found = values.find(key);
    // The handle is copied under the lock, so the caller's value outlives a later replacement.
    return found == values.end() ? nullptr : found->second;
}

void msgcenter::subscribe(int key, const std::weak_ptr<platform::notify_target>& window, std::uint32_t message)
{
    boost::lock_guard<boost::mutex> guard(lock);
    auto& list = subscribers[key];
    for (const auto& record : list) {
        // The same window: same owner, also after it has gone.
        if (!record.window.owner_before(window) && !window.owner_before(record.window))
            return;
    }
    list.push_back(subscriber{window, message, 0, 0});
}

void msgcenter::release_all()
{
    std::map<int, element_handle> dropped;
    std::map<int, std::vector<subscriber>> dropped_subscribers;
    boost::lock_guard<boost::mutex> guard(lock);
    dropped.swap(values);
    dropped_subscribers.swap(subscribers);
}

void reset_msgcenter_for_tests() { msgcenter::get_instance()->release_all(); }

void msgcenter_set(int key, msgcenter::element_handle value)
{
    msgcenter::get_instance()->notify_subscribers(key, std::move(value));
}

msgcenter::element_handle msgcenter_get(int key) { return msgcenter::get_instance()->find(key); }

int msgcenter_get_size(int key)
{
    const auto stored = msgcenter_get_as<sizeinfo_type>(key);
    // A key holding a text also gives -1, and a stored -1 reads the same as an empty key.
    return stored ? stored->value : -1;
}

int msgcenter_get_merge_type()
{
    // Tested separately because msgcenter_get_size would give -1 for an empty key, where callers
    // expect 2.
    if (!msgcenter_get_as<sizeinfo_type>(msgcenter_keys::merge_type))
        return merge_type_unset;
    return msgcenter_get_size(msgcenter_keys::merge_type);
}

bin_image msgcenter_get_image()
{
    const auto stored = msgcenter_get_as<bindata_type>(msgcenter_keys::default_image);
    return stored ? stored->value : bin_image();
}

void msgcenter_set_string(int key, const std::string& text) { msgcenter_set(key, make_string_value(key, text)); }

void msgcenter_set_size(int key, int value) { msgcenter_set(key, make_size_value(key, value)); }

std::string msgcenter_get_string(int key)
{
    const auto stored = msgcenter_get_as<strinfo_type>(key);
    return stored ? stored->value : std::string();
}

handle<const sizeinfo_type> make_size_value(int key, int value)
{
    return handle<const sizeinfo_type>(new sizeinfo_type(key, value));
}

handle<const strinfo_type> make_string_value(int key, const std::string& text)
{
    return handle<const strinfo_type>(new strinfo_type(key, text));
}

handle<const slistinfo_type> make_string_list_value(const std::vector<std::string>& list)
{
    return handle<const slistinfo_type>(new slistinfo_type(msgcenter_keys::merge_list, list));
}

handle<const bindata_type> make_image_value(const bin_image& image)
{
    return handle<const bindata_type>(new bindata_type(msgcenter_keys::default_image, image));
}

handle<const patchdata_type> make_patch_value(const patch_content& patch)
{
    return handle<const patchdata_type>(new patchdata_type(msgcenter_keys::patch, patch));
}

}  // namespace zvbttool::romsmith

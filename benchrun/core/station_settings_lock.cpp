#include "benchrun/core/station_settings_lock.h"

#include <cerrno>

#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/settings_store.h"

namespace zvbttool::benchrun {

std::filesystem::path station_lock_file()
{
    std::filesystem::path file = platform::settings_store_file();
    file.replace_extension(".station.lock");
    return file;
}

station_settings_lock lock_station_settings()
{
    station_settings_lock outcome;
    const std::filesystem::path file = station_lock_file();
    const int error = outcome.lock.take(file);
    if (error == 0)
        return outcome;
    if (error == EWOULDBLOCK) {
        outcome.refusal = "another station runs on the settings file " + platform::settings_store_file().string() +
                          "\nA second station needs a settings folder of its own: start it with "
                          "XDG_CONFIG_HOME set to another folder (XDG_CONFIG_HOME=<folder> benchrun).";
        return outcome;
    }
    outcome.unguarded = "cannot lock " + file.string() + ": " + platform::system_error_text(error) +
                        "; a second station on this settings folder would not be refused";
    return outcome;
}

}  // namespace zvbttool::benchrun

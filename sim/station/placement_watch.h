#pragma once
// Tells the rig when the PKX ATS handler places a DUT on a site of its
// folder, whether the handler plays in the rig's process or in another one.
// The signal is the handler's own: it places a DUT by writing SOT.ini into
// the site folder (after Barcode.ini), and writes it for nothing else; the
// station only looks at SOT.ini. Barcode.ini is no signal: someone else may
// rewrite it while a DUT is tested.
//
// The watch asks the kernel (inotify) for every SOT.ini written in SITE1 and
// SITE2 (closed after a write, or moved there), so a SOT.ini removed again
// before anyone looked is still seen, and calls back with the site on its
// own thread as the kernel reports it. The station takes a DUT only once it
// saw SOT.ini and starts testing it only once it saw it removed again, a
// poll later, so the call back comes before the DUT's test reaches the
// chip. The watch follows the site folders as they stood when it began: a
// site folder that was a link then (where the handler places nothing), or
// one removed and made again since, is not watched.

#include <filesystem>
#include <functional>
#include <thread>

namespace zvsim {

class placement_watch {
public:
    using placed_type = std::function<void(int site)>;

    // Watches the folders <ats_folder>/SITE1 and SITE2 (no link followed).
    // Throws std::system_error naming the folder when the watch cannot be
    // made (a site folder missing included).
    placement_watch(const std::filesystem::path& ats_folder, placed_type placed);
    // Returns once no call back runs.
    ~placement_watch();
    placement_watch(const placement_watch&) = delete;
    placement_watch& operator=(const placement_watch&) = delete;

private:
    void run();

    placed_type placed;
    int events_fd = -1;                 // inotify
    int stop_fd = -1;                   // eventfd: the destructor's word to end
    int site_watches[2] = {-1, -1};     // inotify watch per site, sites 1 and 2
    std::thread thread;
};

}  // namespace zvsim

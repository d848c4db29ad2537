// vstation: the test station's two-site rig on simulators, for benchrun.
// Makes in a folder a fake sysfs tree whose two FT232H bridges lead to the
// sites' test boards (model 2 on site 1, model 2.5 on site 2), each powering
// a virtual DUT, the DUT and shielding-box ports, the MT8852B on a local TCP
// port, a PKX ATS folder, the station's sealed settings naming all of them
// (config/ZVKM/Benchrun2.ini), a sealed MP script and a log folder; prints
// the command that starts benchrun on them. In benchrun: an operator ID,
// APPLY, then RUN on both sites (with --handler vstation plays the PKX ATS
// auto handler and places the DUTs). Serves until Ctrl-C or SIGTERM, and
// says so; `vstation --help` explains the options. With --handler-only it
// plays only the handler on the ats/ folder of a rig made before (started
// with --handler --rig-only), so the handler can be ended and started again
// mid-lot without touching the rig, its script or the station's settings.
// Either way each DUT the handler places meets a chip as shipped
// (station_sim watches the handler's SOT.ini), and a result that comes back
// under another SN than the one placed is named and counted apart.
//
// The sys/ and dev/ trees carry vstation's mark: a later start removes only
// marked trees, and refuses a folder whose sys/ or dev/ is someone else's.

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>

#include "benchrun/base/conversions.h"
#include "benchrun/core/bt_address.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/own_values.h"
#include "benchrun/core/own_values_file.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/instruments/shielding_box_base.h"
#include "sim/bin/eeprom_preload.h"
#include "sim/cli/option_table.h"
#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"
#include "sim/handler/pkx_ats_lot.h"
#include "sim/station/station_sim.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/platform/file_descriptor.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/instance_lock.h"
#include "zvbttool/platform/settings_store.h"

namespace {

namespace br = zvbttool::benchrun;
namespace fs = std::filesystem;

// A part with a 1 KB EEPROM whose checksum items the script's item 580 checks.
constexpr std::uint32_t device_key = 0x0231A002;
constexpr std::size_t eeprom_size = 1024;
constexpr std::uint64_t first_address = 0x001122330000ull;
constexpr std::uint32_t address_count = 100;
constexpr int gpib_board = 0;
constexpr int gpib_primary = 1;

constexpr const char* script_name = "station.msf";
constexpr const char* settings_name = "config/ZVKM/Benchrun2.ini";
// The station's own file beside it (own_values_file.h).
constexpr const char* own_file_name = "config/ZVKM/Benchrun2.ini.given";

constexpr zvsim::cli::option_spec options_table[] = {
    {"--folder", zvsim::cli::value_kind::path, 0, 0, "--folder DIR",
     "where the files go (default: a new folder under /tmp).\n"
     "A folder vstation used before holds its station.msf,\n"
     "config/ZVKM/Benchrun2.ini or the station's own file\n"
     "Benchrun2.ini.given beside it: it is refused unless --force.\n"
     "Its log/ and ats/ stay; its sys/ and dev/ trees are made\n"
     "anew, and only trees vstation made: a sys/ or dev/ of\n"
     "anything else is refused, --force or not.", false},
    {"--force", zvsim::cli::value_kind::flag, 0, 0, "--force",
     "overwrite station.msf and the settings (a new sealed\n"
     "Benchrun2.ini, which keeps the password, the address\n"
     "record and the log's SN) in a folder used before;\n"
     "nothing else: the station's own file Benchrun2.ini.given\n"
     "stays. Refused, writing nothing, while the log's SN or the\n"
     "record's mark there, or that own file, does not read.", false},
    {"--baud", zvsim::cli::value_kind::baud_or_zero, 0, 0, "--baud N",
     "pace the boards' and DUTs' lines like a UART at N baud,\n"
     "8N1; any rate the station opens, standard or not (default\n"
     "115200); 0 leaves them unpaced.", false, "115200"},
    {"--handler", zvsim::cli::value_kind::flag, 0, 0, "--handler",
     "the station under the PKX ATS auto handler, which vstation\n"
     "plays: a DUT placed on each waiting site, its result and bin\n"
     "printed, the next one placed a second later. The handler\n"
     "closes its own shielding: the settings name no box.", false},
    {"--rig-only", zvsim::cli::value_kind::flag, 0, 0, "--rig-only",
     "with --handler: the rig and the settings for the handler,\n"
     "but the handler is not played here: --handler-only plays\n"
     "it in another terminal, and can be ended and started again\n"
     "while the rig serves.", false},
    {"--handler-only", zvsim::cli::value_kind::flag, 0, 0, "--handler-only",
     "play only the PKX ATS handler on the ats/ folder of the\n"
     "rig vstation made in --folder DIR (started with --handler\n"
     "--rig-only); nothing else there is written: station.msf,\n"
     "the settings and the rig's trees stay as they are.", false, nullptr, "--force"},
    {"--help", zvsim::cli::value_kind::help, 0, 0, "--help", "show this text.", false},
};

constexpr zvsim::cli::program_spec program = {
    "vstation",
    "[--folder DIR [--force]] [--baud N] [--handler [--rig-only]] | --folder DIR --handler-only",
    "Serves the test station's two-site rig on simulators: two test boards behind a\n"
    "fake sysfs tree, a virtual DUT on each, two PKX shielding boxes and the MT8852B\n"
    "on a local TCP port; writes into a folder the station's sealed settings naming\n"
    "them, a sealed MP script and a log folder, and prints the command that starts\n"
    "benchrun on them. In benchrun: an operator ID, APPLY, RUN on both sites.\n"
    "Answers until Ctrl-C or SIGTERM; with --handler it then prints the results of\n"
    "the DUTs still on the sites (at most a minute; a second Ctrl-C ends at once)\n"
    "and names every DUT whose result never came back. --handler-only plays only the\n"
    "handler on a rig made before, for a handler started again in the middle of a lot.",
    18,
    options_table,
};

// The rig's fake sysfs and /dev trees carry this file: a later vstation on
// the folder removes only trees that have it.
constexpr const char* tree_mark_name = ".vstation-rig-tree";
constexpr const char* tree_mark_text =
    "Made by vstation: the next vstation on this folder removes this tree and makes it anew.\n";
constexpr const char* tree_names[] = {"sys", "dev"};

// Whether the path is a folder (not a link) holding vstation's mark.
bool is_marked_tree(const fs::path& tree)
{
    std::error_code ec;
    return fs::symlink_status(tree, ec).type() == fs::file_type::directory &&
           fs::symlink_status(tree / tree_mark_name, ec).type() == fs::file_type::regular;
}

// Removes the trees an earlier vstation left in the folder; a sys or dev
// there that vstation did not make is named and nothing is removed.
std::string clear_old_trees(const fs::path& root)
{
    std::vector<fs::path> foreign;
    std::vector<fs::path> own;
    for (const char* name : tree_names) {
        std::error_code ec;
        if (fs::symlink_status(root / name, ec).type() == fs::file_type::not_found)
            continue;
        (is_marked_tree(root / name) ? own : foreign).push_back(root / name);
    }
    if (!foreign.empty()) {
        const bool many = foreign.size() > 1;
        return (many ? foreign[0].string() + " and " + foreign[1].string() + " are not trees"
                     : foreign[0].string() + " is not a tree") +
               " vstation made; vstation removes only its own, with or without --force: move " +
               (many ? "them" : "it") + " away or choose another --folder";
    }
    for (const fs::path& tree : own) {
        std::error_code ec;
        fs::remove_all(tree, ec);
        if (ec)
            return "cannot remove the earlier rig's " + tree.string() + ": " + ec.message();
    }
    return {};
}

// Makes the trees' folders with their mark before anything goes into them.
void mark_new_trees(const fs::path& root)
{
    for (const char* name : tree_names) {
        fs::create_directories(root / name);
        std::ofstream mark(root / name / tree_mark_name, std::ios::binary | std::ios::trunc);
        mark << tree_mark_text;
        if (!mark)
            throw std::runtime_error("cannot write " + (root / name / tree_mark_name).string());
    }
}

// The sealed MP script: the DUT's initialisation and its EEPROM checksum
// check; the station adds the fixed steps (boxes, power, link, chip check,
// address write, result log).
std::string script_text()
{
    std::string text = "\xEF\xBB\xBFPRODUCTNAME vstation\r\nGU 1\r\n";
    text += "DUT " + zvbttool::format_string("%08X", device_key) + "\r\nRFINDEVICE 2003\r\n";
    text += "ITEM 10 CODETYPE 0 IOVOLTAGE 1\r\nITEM 580 ALGORITHM 0\r\n";
    text += "ENDS " + std::to_string(zvbttool::msf_check_value(text.data(), text.size()));
    return text;
}

// The station's own file beside the settings file the store writes, as read
// through its path (a link at the settings file's name followed, as the
// station's start follows it).
br::own_values_file_reading own_file_reading()
{
    int error = 0;
    const fs::path written = zvbttool::platform::write_target(zvbttool::platform::settings_store_file(), &error);
    if (written.empty())
        return {};
    const fs::path own = br::own_values_file_of(written);
    return br::read_own_values_file_at(AT_FDCWD, own.string(), own);
}

// The identity of the settings folder the store writes in, as a station's
// start looks at the folder it holds; nothing where it cannot be looked at.
std::optional<br::settings_folder_identity> settings_folder_identity()
{
    int error = 0;
    const fs::path written = zvbttool::platform::write_target(zvbttool::platform::settings_store_file(), &error);
    if (written.empty())
        return std::nullopt;
    const zvbttool::platform::file_descriptor folder(
        ::open(written.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return std::nullopt;
    return br::folder_identity_of(folder.get());
}

// The S/Ns (the log's, the device name's, the accessory's) the station's
// next start on the settings in the store and its own file would go on
// from: a rig written anew over them (--force) writes each as it is, as
// the sealed value and its line, so the station's next start goes on from
// the same ones, also after a station that was killed or a settings file
// of another station put in; the folder's line, the values' generation and
// the record stay as they stand (files that do not read refuse --force:
// own_values_refusal). A fresh rig has none to keep.
void keep_serial_numbers()
{
    const br::own_values_file_reading own = own_file_reading();
    if (!own.found && !zvbttool::platform::settings_store_load())
        return;   // a fresh rig: nothing to keep
    const std::array<std::uint64_t, 3> serials =
        br::serials_a_start_goes_on_from(own, settings_folder_identity(), br::sealed_settings_hold());
    std::uint64_t log = serials[0];
    br::access_serial_num(br::serial_op_set, log);
    std::uint64_t name = serials[1];
    br::make_serial_number(br::serial_kind_device_name, br::serial_op_set, name);
    std::uint64_t accessory = serials[2];
    br::make_serial_number(br::serial_kind_accessory, br::serial_op_set, accessory);
}

// Why the settings already in the store cannot be written anew: the
// station's own values there (own_values.h) do not read, in the words the
// station's start gives, or its own file beside them does not
// (own_values_file.h), which the station would then refuse at its start. A
// rig written anew would keep neither (a line joined to a value's line goes
// with that value), and its rows would start again at S/N 0. Empty when
// they read, stand nowhere or there is no file; else the fault and, on a
// second line, what to do.
std::string own_values_refusal()
{
    const fs::path file = zvbttool::platform::settings_store_file();
    {
        const br::own_values_file_reading reading = own_file_reading();
        if (!reading.unreadable.empty())
            return reading.unreadable + "\n--force writes nothing while it does not read: remove it (values it "
                                        "held that the settings file lacks would be given again: before the first "
                                        "DUT type on the station's pages each next value past the last values "
                                        "given, then APPLY), or remove it together with the settings for a fresh "
                                        "start of the line, then start vstation again";
    }
    const auto document = zvbttool::platform::ini_load(file);
    if (!document)
        return {};
    const std::string unreadable = br::own_values_unreadable(file, br::read_own_values(*document));
    if (unreadable.empty())
        return {};
    return unreadable + "\n--force writes nothing while it does not read: correct the line, then start vstation again";
}

// The station's settings for the rig (in the store under root, set), sealed
// over the script as the station saves them; with the handler, the PKX ATS
// on the rig's folder.
std::string write_settings(const fs::path& root, const zvsim::station_sim& rig, bool handler)
{
    br::init_datacenter_defaults();
    keep_serial_numbers();
    zvbttool::dc_set_string(br::STRI_MSF_PATH, (root / script_name).string());
    zvbttool::dc_set_size(br::SIZE_SITE_COUNT, 2);
    zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, rig.dut_port(1));
    zvbttool::dc_set_string(br::STRI_DUT2_COM_PORT, rig.dut_port(2));
    // An auto handler closes its own shielding: the station drives no box then.
    zvbttool::dc_set_string(br::STRI_SBOX_TYPE, std::string(handler ? br::sbox_kind_none : br::sbox_kind_pkx));
    zvbttool::dc_set_string(br::STRI_BOX1_COM_PORT, rig.box_port(1));
    zvbttool::dc_set_string(br::STRI_BOX2_COM_PORT, rig.box_port(2));
    zvbttool::dc_set_size(br::SIZE_BOX1_COM_BAUDRATE, 9600);
    zvbttool::dc_set_size(br::SIZE_BOX2_COM_BAUDRATE, 9600);
    zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, br::address_mode_range);
    zvbttool::dc_set_size(br::SIZE_BTADDR_COUNT, address_count);
    zvbttool::dc_set_size64(br::SI64_BTADDR_START_ADDR, first_address);
    zvbttool::dc_set_string(br::STRI_RF_VST_INTERFACE_TYPE, "GPIB");
    zvbttool::dc_set_size(br::SIZE_RF_VST_GPIB_BOARD_ID, gpib_board);
    zvbttool::dc_set_size(br::SIZE_RF_VST_GPIB_PRIMARY_ADDR, gpib_primary);
    zvbttool::dc_set_string(br::STRI_PKX_ATS_FOLDER, rig.ats_folder().string());
    zvbttool::dc_set_bool(br::BOOL_ENABLE_AUTO_HANDLER, handler);
    zvbttool::dc_set_string(br::STRI_ATUO_HANDLER_TYPE, handler ? "PKX_ATS" : "MANUAL");
    zvbttool::dc_set_bool(br::BOOL_ENABLE_LOGGER, true);
    zvbttool::dc_set_string(br::STRI_LOGGER_PATH, (root / "log").string());
    const br::env_settings_save saved = br::save_env_settings();
    if (!saved.written || !saved.refused.empty())
        return br::env_settings_save_text(saved);
    // The MT8852B as GPIB board 0, address 1, over TCP.
    if (zvbttool::platform::settings_write_string("GPIB" + std::to_string(gpib_board), std::to_string(gpib_primary),
                                                  rig.rf_address()) != 0)
        return "cannot write [GPIB" + std::to_string(gpib_board) + "] into " +
               zvbttool::platform::settings_store_file().string();
    return {};
}

const char* signal_name(int signal) { return signal == SIGINT ? "Ctrl-C (SIGINT)" : "SIGTERM"; }

// The handler's phases: placing DUTs, then (after the first signal) only
// printing the results of the DUTs still on the sites, then stopped.
enum class handler_phase { placing, finishing, stopped };

// Plays the PKX ATS handler (pkx_ats_lot): a DUT on each waiting site, its
// result printed, the next DUT a second after the result. Once finishing, no
// DUT is placed; it ends when no placed DUT waits for its result any more, or
// when stopped, and then names every placed DUT whose result never came back.
void play_handler(const fs::path& folder, const std::atomic<handler_phase>& phase)
{
    using namespace std::chrono_literals;
    zvsim::handler::pkx_ats_lot lot(
        folder, "VSTATION",
        [](const std::string& line) {
            std::printf("vstation: %s\n", line.c_str());
            std::fflush(stdout);
        },
        {});
    while (phase != handler_phase::stopped) {
        if (phase == handler_phase::finishing && !lot.holding())
            break;
        lot.step(phase == handler_phase::placing);
        std::this_thread::sleep_for(20ms);
    }
    // What the handler would have to sort out by hand.
    lot.finish();
}

// Serves until a signal; with the handler, then lets the player print the
// results still due (a minute at most, a second signal ends it at once).
int serve(const zvsim::cli::stop_signals& stop, const fs::path& ats_folder, bool play)
{
    // One handler on a folder: the player holds a lock on it while it plays.
    zvbttool::platform::instance_lock player_lock;
    const int lock_error = play ? player_lock.take(ats_folder) : 0;
    if (lock_error == EWOULDBLOCK)
        return zvsim::cli::refuse(program.name, "another vstation plays the handler on " + ats_folder.string() +
                                                    " already: end it first");
    if (lock_error != 0)
        return zvsim::cli::refuse(program.name,
                                  "cannot lock " + ats_folder.string() + ": " + std::strerror(lock_error));
    std::atomic<handler_phase> phase{handler_phase::placing};
    std::atomic<bool> player_done{false};
    std::thread player;
    if (play)
        player = std::thread([&] {
            play_handler(ats_folder, phase);
            player_done = true;
        });
    const int signal = stop.wait();
    if (!play) {
        std::printf("vstation: %s: the rig stops.\n", signal_name(signal));
        std::fflush(stdout);
        return 0;
    }
    std::printf("vstation: %s: no more DUTs are placed; the results of the DUTs on the sites follow "
                "(at most a minute; %s again ends at once).\n",
                signal_name(signal), signal == SIGINT ? "Ctrl-C" : "SIGTERM");
    std::fflush(stdout);
    phase = handler_phase::finishing;
    // The rig serves the station until its last results came, the time is up or a second signal.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!player_done && std::chrono::steady_clock::now() < end) {
        if (stop.wait_for(std::chrono::milliseconds(100)) != 0)
            break;
    }
    phase = handler_phase::stopped;
    player.join();
    return 0;
}

// Only the handler, on the ats/ folder of a rig vstation made before in root:
// nothing but the handler's files in ats/ is written.
int play_handler_only(const fs::path& root)
{
    const fs::path ats = root / "ats";
    std::error_code ec;
    if (fs::symlink_status(root / settings_name, ec).type() != fs::file_type::regular ||
        fs::symlink_status(ats, ec).type() != fs::file_type::directory)
        return zvsim::cli::refuse(program.name, root.string() + " holds no rig vstation made (its " + settings_name +
                                                    " and ats/ folder): start the rig there first with "
                                                    "--handler --rig-only");
    const zvsim::cli::stop_signals stop;
    std::printf("vstation: the PKX ATS handler on %s; the rig's other files stay as they are. "
                "Ctrl-C ends the handler.\n",
                ats.c_str());
    std::fflush(stdout);
    return serve(stop, ats, true);
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint32_t baud = 115200;
    std::string folder;
    bool force = false;
    bool handler = false;
    bool rig_only = false;
    bool handler_only = false;
    bool baud_given = false;
    const int refused = zvsim::cli::parse_options(
        program, argc, argv, [&](const zvsim::cli::option_spec& option, const zvsim::cli::option_value& value) {
            const std::string name = option.name;
            if (name == "--folder")
                folder = value.text;
            else if (name == "--force")
                force = true;
            else if (name == "--handler")
                handler = true;
            else if (name == "--rig-only")
                rig_only = true;
            else if (name == "--handler-only")
                handler_only = true;
            else {
                baud = static_cast<std::uint32_t>(value.number);
                baud_given = true;
            }
            return std::string();
        });
    if (refused >= 0)
        return refused;
    if (rig_only && !handler)
        return zvsim::cli::refuse(program.name,
                                  "--rig-only needs --handler: without it there is no handler to leave out");
    if (handler_only) {
        if (handler || rig_only || baud_given)
            return zvsim::cli::refuse(program.name, "--handler-only plays only the handler: it takes no "
                                                    "--handler, --rig-only or --baud");
        if (folder.empty())
            return zvsim::cli::refuse(program.name, "--handler-only needs --folder DIR, the folder of the rig");
        return play_handler_only(fs::absolute(folder));
    }

    const zvsim::cli::output_folder taken =
        zvsim::cli::take_output_folder(program.name, folder, force, {script_name, settings_name});
    if (taken.status >= 0)
        return taken.status;
    const fs::path& root = taken.path;
    // A folder holding only the station's own file was used before too.
    std::error_code looked;
    if (!force && fs::exists(fs::symlink_status(root / own_file_name, looked)))
        return zvsim::cli::refuse(program.name, std::string(own_file_name) + " is already in " + root.string() +
                                                    "; --force writes the rest anew and keeps it");
    zvbttool::platform::set_settings_store_root(root / "config");
    if (const std::string unreadable = own_values_refusal(); !unreadable.empty())
        return zvsim::cli::refuse(program.name, unreadable);
    // The trees an earlier vstation made here are replaced; nothing else is removed.
    if (const std::string refusal = clear_old_trees(root); !refusal.empty())
        return zvsim::cli::refuse(program.name, refusal);

    const zvsim::cli::stop_signals stop;
    zvsim::station_sim_options options;
    const zvsim::vdut::rom_identity identity(device_key);
    options.identity = identity.id;
    options.line_bytes_per_second = zvsim::cli::uart_bytes_per_second(baud);
    {
        zvbttool::zvbtdev::dutbase_type model(L"USB", device_key, 115200);
        options.eeprom = zvsim::preload_image(model, {.size = eeprom_size, .region_set = 1});
    }
    std::unique_ptr<zvsim::station_sim> rig;
    try {
        mark_new_trees(root);
        rig = std::make_unique<zvsim::station_sim>(root, options);
        std::ofstream(root / script_name, std::ios::binary | std::ios::trunc) << script_text();
        fs::create_directories(root / "log");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vstation: cannot make the rig in %s: %s\n", root.c_str(), e.what());
        return 1;
    }
    if (const std::string failure = write_settings(root, *rig, handler); !failure.empty()) {
        std::fprintf(stderr, "vstation: %s\n", failure.c_str());
        return 1;
    }

    std::printf("vstation: the two-site rig in %s\n", root.c_str());
    // What the station uses: under the handler no box (the handler closes its
    // own shielding) and the script measures with the test boards.
    for (int site = 1; site <= 2; ++site) {
        std::printf("  SITE %d  board %s  DUT %s", site, rig->board_port(site).c_str(), rig->dut_port(site).c_str());
        if (!handler)
            std::printf("  box %s", rig->box_port(site).c_str());
        std::printf("\n");
    }
    if (handler)
        std::printf("  PKX ATS handler folder %s\n", rig->ats_folder().c_str());
    else
        std::printf("  MT8852B %s (GPIB board %d, address %d)\n", rig->rf_address().c_str(), gpib_board,
                    gpib_primary);
    std::printf("script:      %s\nsettings:    %s\nlog folder:  %s\n", (root / script_name).c_str(),
                (root / settings_name).c_str(), (root / "log").c_str());
    std::printf("Start the station in a second terminal (from the source folder):\n");
    std::printf("XDG_CONFIG_HOME=%s ZV_SYSFS_ROOT=%s ZV_DEV_ROOT=%s scripts/run benchrun\n",
                (root / "config").c_str(), rig->tree().sys().c_str(), rig->tree().dev().c_str());
    if (handler && rig_only)
        std::printf("In benchrun: an operator ID on the APPLY page, APPLY. The handler: in a third terminal, "
                    "scripts/run vstation --folder %s --handler-only. Ctrl-C ends the rig.\n",
                    root.c_str());
    else if (handler)
        std::printf("In benchrun: an operator ID on the APPLY page, APPLY; the handler view tests the DUTs "
                    "vstation places. Ctrl-C ends the rig.\n");
    else
        std::printf("In benchrun: an operator ID on the APPLY page, APPLY, then RUN on both sites. "
                    "Ctrl-C ends the rig.\n");
    std::fflush(stdout);
    return serve(stop, rig->ats_folder(), handler && !rig_only);
}

/*
 * Asks the operator for files and folders through a replaceable picker, and remembers per dialog
 * where the last choice was made. A remembered_picker works out a start folder, passes the request
 * to the current picker, and stores the folder of the result when there is one. The current picker
 * is one process-wide atomic pointer, fetched anew for each request, so a replacement takes effect
 * at the next dialog. Two text helpers at the end tidy folder paths and turn bar-separated filters
 * into Qt's form.
 */
#include "zvbttool/ui/pickers.h"

#include <QDir>
#include <QFileDialog>
#include <QString>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/util/program_identity.h"

namespace zvbttool::ui {

namespace {

// The picker in use until another is set. It shows Qt's dialogs and turns their empty path on
// cancel into nullopt.
class file_dialog_picker final : public picker_type {
public:
    std::optional<std::string> open_file(QWidget* parent, const std::string& filter, const std::string& start) override
    {
        const QString path = QFileDialog::getOpenFileName(parent, QString(), QString::fromStdString(start),
                                                          QString::fromStdString(filter));
        return chosen(path);
    }

    std::optional<std::string> save_file(QWidget* parent, const std::string& filter, const std::string& default_suffix,
                                         const std::string& start) override
    {
        // The empty name means that nothing is proposed. The call reaches this class's own
        // override, not the base version that calls save_file back, so the two do not loop.
        return save_file_as(parent, filter, default_suffix, std::string(), start);
    }

    std::optional<std::string> save_file_as(QWidget* parent, const std::string& filter,
                                            const std::string& default_suffix, const std::string& proposed_name,
                                            const std::string& start) override
    {
        // A dialog object is needed here because the static getSaveFileName takes no default
        // suffix.
        QFileDialog dialog(parent, QString(), QString::fromStdString(start), QString::fromStdString(filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile lets the operator type a name that does not exist yet.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QString::fromStdString(default_suffix));
        if (!proposed_name.empty())
            dialog.selectFile(QString::fromStdString(proposed_name));
        // The check for an empty selection guards the front() below.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return chosen(dialog.selectedFiles().front());
    }

    // Cancel gives an empty vector here, not nullopt as in the single-file methods.
    std::vector<std::string> open_files(QWidget* parent, const std::string& filter, const std::string& start) override
    {
        std::vector<std::string> paths;
        for (const auto& path : QFileDialog::getOpenFileNames(parent, QString(), QString::fromStdString(start),
                                                              QString::fromStdString(filter)))
            paths.push_back(path.toStdString());
        return paths;
    }

    std::optional<std::string> folder(QWidget* parent, const std::string& title, const std::string& start) override
    {
        return chosen(QFileDialog::getExistingDirectory(parent, QString::fromStdString(title), QString::fromStdString(start)));
    }

private:
    static std::optional<std::string> chosen(const QString& path)
    {
        if (path.isEmpty())
            return std::nullopt;
        return path.toStdString();
    }
};

file_dialog_picker default_picker;
std::atomic<picker_type*> current_picker{&default_picker};

}  // namespace

// Fallback for pickers without an override of their own: the proposed name is dropped and the
// plain save is asked.
std::optional<std::string> picker_type::save_file_as(QWidget* parent, const std::string& filter,
                                                     const std::string& default_suffix, const std::string&,
                                                     const std::string& start)
{
    return save_file(parent, filter, default_suffix, start);
}

// Tries the chosen path, then its parent, then the last used folder, and takes the first that
// exists. With "/data/fw/a.bin" chosen and "/data/fw" present, the result is "/data/fw". A bare
// "a.bin" has no parent path and goes on to last_used. The home folder is returned without a
// check.
std::string picker_start_folder(const std::string& chosen, const std::string& last_used, const std::string& home)
{
    // The error_code overloads keep an unreadable or missing path from throwing; it simply counts
    // as no directory.
    std::error_code error;
    if (!chosen.empty()) {
        const std::filesystem::path path(chosen);
        if (std::filesystem::is_directory(path, error))
            return path.string();
        if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error))
            return path.parent_path().string();
    }
    if (!last_used.empty() && std::filesystem::is_directory(last_used, error))
        return last_used;
    return home;
}

namespace {

constexpr const char* folders_section = "Folders";

// The running program's settings name; empty for a process that is no program of the suite.
std::string program_settings_name()
{
    switch (current_program_identity()) {
    case program_identity::burnix:
        return "Burnix";
    case program_identity::romsmith:
        return "Romsmith";
    case program_identity::scribbet:
        return "Scribbet";
    case program_identity::benchrun:
        return "Benchrun2";  // the station's own store
    // These identities get no settings name, so their dialogs neither read nor store a folder.
    case program_identity::none:
    case program_identity::rf_test_tool:
    case program_identity::lab_test_tool:
        break;
    }
    return {};
}

std::string home_folder() { return QDir::homePath().toStdString(); }

}  // namespace

// The key in the Folders section is dialog_, so each dialog name has its own memory within a
// program's settings. Without a settings name the last folder is empty, which leaves the chosen
// path or home.
std::string remembered_picker::start(const std::string& chosen) const
{
    const std::string program = program_settings_name();
    const std::string last = program.empty() ? std::string()
                                             : platform::ini_read_string(platform::program_settings_file(program),
                                                                         folders_section, dialog_, "");
    return picker_start_folder(chosen, last, home_folder());
}

void remembered_picker::remember(const std::string& path, bool is_folder) const
{
    const std::string program = program_settings_name();
    if (program.empty() || path.empty())
        return;
    // A file is remembered by its parent, a picked folder as itself; taking the parent of a folder
    // would reopen the dialog one level too high.
    const std::filesystem::path folder = is_folder ? std::filesystem::path(path) : std::filesystem::path(path).parent_path();
    // Remembering is a convenience: a store that cannot be written, or whose
    // program refuses the save (the station's settings folder replaced),
    // changes nothing else.
    (void)platform::program_settings_write_string(program, folders_section, dialog_, folder.string());
}

std::optional<std::string> remembered_picker::open_file(QWidget* parent, const std::string& filter,
                                                        const std::string& chosen)
{
    // The start folder is worked out before the dialog opens, and a cancelled dialog leaves the
    // remembered one untouched. The other methods below follow the same order.
    auto path = get_picker().open_file(parent, filter, start(chosen));
    if (path)
        remember(*path, false);
    return path;
}

std::optional<std::string> remembered_picker::save_file(QWidget* parent, const std::string& filter,
                                                        const std::string& default_suffix, const std::string& chosen)
{
    auto path = get_picker().save_file(parent, filter, default_suffix, start(chosen));
    if (path)
        remember(*path, false);
    return path;
}

std::optional<std::string> remembered_picker::save_file_as(QWidget* parent, const std::string& filter,
                                                           const std::string& default_suffix,
                                                           const std::string& proposed_name, const std::string& chosen)
{
    auto path = get_picker().save_file_as(parent, filter, default_suffix, proposed_name, start(chosen));
    if (path)
        remember(*path, false);
    return path;
}

std::vector<std::string> remembered_picker::open_files(QWidget* parent, const std::string& filter,
                                                       const std::string& chosen)
{
    auto paths = get_picker().open_files(parent, filter, start(chosen));
    // The first path stands for the whole selection, as one folder is kept per dialog.
    if (!paths.empty())
        remember(paths.front(), false);
    return paths;
}

std::optional<std::string> remembered_picker::folder(QWidget* parent, const std::string& title,
                                                     const std::string& chosen)
{
    auto path = get_picker().folder(parent, title, start(chosen));
    if (path)
        remember(*path, true);
    return path;
}

picker_type& get_picker() noexcept { return *current_picker.load(std::memory_order_acquire); }

// Returns the picker that was in place, so a caller can put it back later; null selects the
// default one. Only the pointer is stored, so the caller must keep its picker alive while it is
// set.
picker_type* set_picker(picker_type* picker) noexcept
{
    // Release publishes the new picker's contents to threads that load the pointer with acquire in
    // get_picker.
    return current_picker.exchange(picker != nullptr ? picker : &default_picker, std::memory_order_acq_rel);
}

std::string folder_display_text(const std::string& path)
{
    std::string text = path;
    // Stopping at one character keeps the root: "/data/out//" becomes "/data/out", but "/" stays.
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text;
}

// Splits at the bars and joins description and pattern pairs with ";;". "Bin
// (*.bin)|*.bin|All|*.*" becomes "Bin (*.bin);;All (*.*)".
std::string qt_file_filter(std::string_view windows_filter)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With <=, a bar at the very end still yields a last, empty part.
    while (start <= windows_filter.size()) {
        const std::size_t bar = windows_filter.find('|', start);
        const std::size_t end = bar == std::string_view::npos ? windows_filter.size() : bar;
        parts.emplace_back(windows_filter.substr(start, end - start));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    std::string filter;
    // Parts are taken in pairs; a description left without a pattern is dropped.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string& description = parts[i];
        const std::string& pattern = parts[i + 1];
        // An empty pair ends the list, as the closing bars of "A|*.a||" produce.
        if (description.empty() && pattern.empty())
            break;
        if (!filter.empty())
            filter += ";;";
        const std::string tail = "(" + pattern + ")";
        // A description that already ends in its pattern is used as it is, so the pattern is not
        // shown twice.
        if (description.ends_with(tail))
            filter += description;
        else
            filter += description + " (" + pattern + ")";
    }
    return filter;
}

}  // namespace zvbttool::ui

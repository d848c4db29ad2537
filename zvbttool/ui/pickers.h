#pragma once
// File and folder pickers go through one replaceable interface, as message
// boxes go through the library's prompt: the program shows QFileDialog, tests
// install a picker that answers at once. Window thread only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;

namespace zvbttool::ui {

// Every question opens in start (a folder; empty: the picker's own choice).
class picker_type {
public:
    virtual ~picker_type() = default;

    // An existing file to open; nothing when the operator cancels.
    virtual std::optional<std::string> open_file(QWidget* parent, const std::string& filter,
                                                 const std::string& start) = 0;
    // A file to write (asking before an existing one is replaced); default_suffix
    // is added to a name without one. Nothing when the operator cancels.
    virtual std::optional<std::string> save_file(QWidget* parent, const std::string& filter,
                                                 const std::string& default_suffix, const std::string& start) = 0;
    // Existing files to open (multiple selection), in the order the dialog
    // gives them; empty when the operator cancels.
    virtual std::vector<std::string> open_files(QWidget* parent, const std::string& filter,
                                                const std::string& start) = 0;
    // An existing folder; nothing when the operator cancels.
    virtual std::optional<std::string> folder(QWidget* parent, const std::string& title, const std::string& start) = 0;
    // save_file with a proposed file name in the dialog; a picker without it
    // proposes none.
    virtual std::optional<std::string> save_file_as(QWidget* parent, const std::string& filter,
                                                    const std::string& default_suffix,
                                                    const std::string& proposed_name, const std::string& start);
};

// Where a file dialog opens: the folder of the file or folder already chosen
// (a folder itself when chosen is one) when it exists, else the folder last
// used in that dialog when it exists, else home.
std::string picker_start_folder(const std::string& chosen, const std::string& last_used, const std::string& home);

// One file dialog of the running program: its questions go through the
// picker in use, open where picker_start_folder says, and the folder of
// what the operator chose is kept in the program's settings
// (platform::program_settings_file, section "Folders", key dialog), so the
// next start opens there too. A process without a program identity (a
// test) remembers nothing. Window thread only.
class remembered_picker {
public:
    // dialog names the dialog in the program's settings ("settings file").
    explicit remembered_picker(std::string dialog) : dialog_(std::move(dialog)) {}

    // chosen: what the dialog's field holds now (empty: nothing).
    std::optional<std::string> open_file(QWidget* parent, const std::string& filter, const std::string& chosen = {});
    std::optional<std::string> save_file(QWidget* parent, const std::string& filter, const std::string& default_suffix,
                                         const std::string& chosen = {});
    std::optional<std::string> save_file_as(QWidget* parent, const std::string& filter,
                                            const std::string& default_suffix, const std::string& proposed_name,
                                            const std::string& chosen = {});
    std::vector<std::string> open_files(QWidget* parent, const std::string& filter, const std::string& chosen = {});
    std::optional<std::string> folder(QWidget* parent, const std::string& title, const std::string& chosen = {});

    // The folder this dialog opens in for chosen.
    std::string start(const std::string& chosen) const;

private:
    // Keeps the folder of path (path itself when it is a folder).
    void remember(const std::string& path, bool is_folder) const;

    std::string dialog_;
};

// The picker in use: the QFileDialog one unless set_picker installed another.
picker_type& get_picker() noexcept;
// Installs another picker (nullptr restores the default) and returns the previous one.
picker_type* set_picker(picker_type* picker) noexcept;

// A folder path as the windows show it: without its trailing separators ('/'
// or '\'), except a path that is only a root ("/" stays "/").
std::string folder_display_text(const std::string& path);

// A filter in the Windows form "description|pattern|description|pattern||"
// as a QFileDialog filter ("description (pattern);;..."); a description that
// already ends in its pattern in parentheses is kept as it is.
std::string qt_file_filter(std::string_view windows_filter);

}  // namespace zvbttool::ui

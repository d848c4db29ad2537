#pragma once
// File and folder pickers go through one replaceable interface, as message
// boxes go through the library's prompt: the program shows QFileDialog, tests
// install a picker that answers at once. Window thread only.

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace zvbttool::ui {

class picker_type {
public:
    virtual ~picker_type() = default;

    // An existing file to open; nothing when the operator cancels.
    virtual std::optional<std::string> open_file(QWidget* parent, const std::string& filter) = 0;
    // A file to write (asking before an existing one is replaced); default_suffix
    // is added to a name without one. Nothing when the operator cancels.
    virtual std::optional<std::string> save_file(QWidget* parent, const std::string& filter,
                                                 const std::string& default_suffix) = 0;
    // Existing files to open (multiple selection), in the order the dialog
    // gives them; empty when the operator cancels.
    virtual std::vector<std::string> open_files(QWidget* parent, const std::string& filter) = 0;
    // An existing folder; nothing when the operator cancels.
    virtual std::optional<std::string> folder(QWidget* parent, const std::string& title) = 0;
};

// The picker in use: the QFileDialog one unless set_picker installed another.
picker_type& get_picker() noexcept;
// Installs another picker (nullptr restores the default) and returns the previous one.
picker_type* set_picker(picker_type* picker) noexcept;

// A folder path as the windows show it: without its trailing separators ('/'
// or '\'), except a path that is only a root ("/" stays "/").
std::string folder_display_text(const std::string& path);

}  // namespace zvbttool::ui

#include "zvbttool/ui/pickers.h"

#include <QFileDialog>
#include <QString>

#include <atomic>

namespace zvbttool::ui {

namespace {

class file_dialog_picker final : public picker_type {
public:
    std::optional<std::string> open_file(QWidget* parent, const std::string& filter) override
    {
        const QString path = QFileDialog::getOpenFileName(parent, QString(), QString(), QString::fromStdString(filter));
        return chosen(path);
    }

    std::optional<std::string> save_file(QWidget* parent, const std::string& filter,
                                         const std::string& default_suffix) override
    {
        return save_file_as(parent, filter, default_suffix, std::string());
    }

    std::optional<std::string> save_file_as(QWidget* parent, const std::string& filter,
                                            const std::string& default_suffix,
                                            const std::string& proposed_name) override
    {
        QFileDialog dialog(parent, QString(), QString(), QString::fromStdString(filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QString::fromStdString(default_suffix));
        if (!proposed_name.empty())
            dialog.selectFile(QString::fromStdString(proposed_name));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return chosen(dialog.selectedFiles().front());
    }

    std::vector<std::string> open_files(QWidget* parent, const std::string& filter) override
    {
        std::vector<std::string> paths;
        for (const auto& path : QFileDialog::getOpenFileNames(parent, QString(), QString(), QString::fromStdString(filter)))
            paths.push_back(path.toStdString());
        return paths;
    }

    std::optional<std::string> folder(QWidget* parent, const std::string& title) override
    {
        return chosen(QFileDialog::getExistingDirectory(parent, QString::fromStdString(title)));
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

std::optional<std::string> picker_type::save_file_as(QWidget* parent, const std::string& filter,
                                                     const std::string& default_suffix, const std::string&)
{
    return save_file(parent, filter, default_suffix);
}

picker_type& get_picker() noexcept { return *current_picker.load(std::memory_order_acquire); }

picker_type* set_picker(picker_type* picker) noexcept
{
    return current_picker.exchange(picker != nullptr ? picker : &default_picker, std::memory_order_acq_rel);
}

std::string folder_display_text(const std::string& path)
{
    std::string text = path;
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text;
}

std::string qt_file_filter(std::string_view windows_filter)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= windows_filter.size()) {
        const std::size_t bar = windows_filter.find('|', start);
        const std::size_t end = bar == std::string_view::npos ? windows_filter.size() : bar;
        parts.emplace_back(windows_filter.substr(start, end - start));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    std::string filter;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string& description = parts[i];
        const std::string& pattern = parts[i + 1];
        if (description.empty() && pattern.empty())
            break;
        if (!filter.empty())
            filter += ";;";
        const std::string tail = "(" + pattern + ")";
        if (description.ends_with(tail))
            filter += description;
        else
            filter += description + " (" + pattern + ")";
    }
    return filter;
}

}  // namespace zvbttool::ui

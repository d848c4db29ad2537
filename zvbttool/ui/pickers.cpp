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
        QFileDialog dialog(parent, QString(), QString(), QString::fromStdString(filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QString::fromStdString(default_suffix));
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

}  // namespace zvbttool::ui

#pragma once
// A picker for the windows' tests: answers every file or folder question with
// the next prepared answer (nothing: the operator cancelled) and records the
// questions and the folders they opened in. Installed for the lifetime of the object.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "zvbttool/ui/pickers.h"

namespace zv_test {

class fake_picker : public zvbttool::ui::picker_type {
public:
    fake_picker() : previous_(zvbttool::ui::set_picker(this)) {}
    ~fake_picker() override { zvbttool::ui::set_picker(previous_); }
    fake_picker(const fake_picker&) = delete;
    fake_picker& operator=(const fake_picker&) = delete;

    std::optional<std::string> open_file(QWidget*, const std::string& filter, const std::string& start) override
    {
        return next("open " + filter, start);
    }
    std::optional<std::string> save_file(QWidget*, const std::string& filter, const std::string& suffix,
                                         const std::string& start) override
    {
        return next("save " + filter + " ." + suffix, start);
    }
    // A multiple selection answers with the next prepared list (none: cancelled).
    std::vector<std::string> open_files(QWidget*, const std::string& filter, const std::string& start) override
    {
        questions.push_back("open many " + filter);
        starts.push_back(start);
        if (many_answers.empty())
            return {};
        auto answer = many_answers.front();
        many_answers.pop_front();
        return answer;
    }
    std::optional<std::string> folder(QWidget*, const std::string& title, const std::string& start) override
    {
        return next("folder " + title, start);
    }
    std::optional<std::string> save_file_as(QWidget*, const std::string& filter, const std::string& suffix,
                                            const std::string& proposed, const std::string& start) override
    {
        return next("save " + filter + " ." + suffix + " " + proposed, start);
    }

    std::deque<std::optional<std::string>> answers;
    std::deque<std::vector<std::string>> many_answers;
    std::vector<std::string> questions;
    std::vector<std::string> starts;  // the folder each question opened in

private:
    std::optional<std::string> next(const std::string& question, const std::string& start)
    {
        questions.push_back(question);
        starts.push_back(start);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

    zvbttool::ui::picker_type* previous_;
};

}  // namespace zv_test

#pragma once
// A picker for the windows' tests: answers every file or folder question with
// the next prepared answer (nothing: the operator cancelled) and records the
// questions. Installed for the lifetime of the object.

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

    std::optional<std::string> open_file(QWidget*, const std::string& filter) override { return next("open " + filter); }
    std::optional<std::string> save_file(QWidget*, const std::string& filter, const std::string& suffix) override
    {
        return next("save " + filter + " ." + suffix);
    }
    // A multiple selection answers with the next prepared list (none: cancelled).
    std::vector<std::string> open_files(QWidget*, const std::string& filter) override
    {
        questions.push_back("open many " + filter);
        if (many_answers.empty())
            return {};
        auto answer = many_answers.front();
        many_answers.pop_front();
        return answer;
    }
    std::optional<std::string> folder(QWidget*, const std::string& title) override { return next("folder " + title); }

    std::deque<std::optional<std::string>> answers;
    std::deque<std::vector<std::string>> many_answers;
    std::vector<std::string> questions;

private:
    std::optional<std::string> next(const std::string& question)
    {
        questions.push_back(question);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

    zvbttool::ui::picker_type* previous_;
};

}  // namespace zv_test

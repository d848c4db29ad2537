#pragma once
// The three test views as pages of the main sheet. The main window needs of
// a view only that it is a page and whether it runs a test; the views' own
// controls, runs and notifications come with the views (single-site,
// two-site, handler).

#include <QWidget>

#include <string>

#include "benchrun/views/main_window_model.h"

namespace zvbttool::benchrun {

class test_view_page : public QWidget {
    Q_OBJECT

public:
    test_view_page(test_view view, int dialog, const char* caption, QWidget* parent = nullptr);

    [[nodiscard]] test_view view() const { return view_; }
    [[nodiscard]] int dialog() const { return dialog_; }
    const std::string& caption() const { return caption_; }

    // Whether a site runs a test (set by the view on the window thread); the
    // single-site view uses site 0 only.
    bool running[2] = {false, false};

private:
    test_view view_;
    int dialog_;
    std::string caption_;
};

// Two-site view (dialog 141, "TEST").
class CTest_multi2 final : public test_view_page {
    Q_OBJECT

public:
    explicit CTest_multi2(QWidget* parent = nullptr) : test_view_page(test_view::two_site, 141, "TEST", parent) {}
};

// Single-site view (dialog 104, "TEST").
class CTest_Single final : public test_view_page {
    Q_OBJECT

public:
    explicit CTest_Single(QWidget* parent = nullptr) : test_view_page(test_view::single_site, 104, "TEST", parent) {}
};

// Handler view (dialog 155, "TEST_HANDLER").
class CTest_Handler final : public test_view_page {
    Q_OBJECT

public:
    explicit CTest_Handler(QWidget* parent = nullptr)
        : test_view_page(test_view::handler, 155, "TEST_HANDLER", parent)
    {
    }
};

}  // namespace zvbttool::benchrun

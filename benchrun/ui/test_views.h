#pragma once
// The three test views as pages of the main sheet: the two-site and
// single-site views in their own files, the handler view (framed here until
// it gets its controls).

#include "benchrun/ui/test_multi2.h"
#include "benchrun/ui/test_single.h"
#include "benchrun/ui/test_view_page.h"

namespace zvbttool::benchrun {

// Handler view (dialog 155, "TEST_HANDLER").
class CTest_Handler final : public test_view_page {
    Q_OBJECT

public:
    explicit CTest_Handler(QWidget* parent = nullptr)
        : test_view_page(test_view::handler, 155, "TEST_HANDLER", parent)
    {
    }

protected:
    // Nothing to run or switch until the view has its controls.
    int site_count_shown() const override { return 0; }
    void run_site(int) override {}
    bool operator_id_allowed_now() const override { return false; }
    void switch_mode(bool) override {}
    bool on_enter_or_space(bool) override { return false; }
};

}  // namespace zvbttool::benchrun

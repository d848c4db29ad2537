#pragma once
// The HANDLER page (handler_bin_form: the handler's type and connection and
// the bin list, saved and loaded as .hbin files) and the MANUFACTURE INFO
// page (manuf_info_form: name/value rows from a text file into
// MANUFACTURE_INFO). Their decisions are the forms'; the pages render the
// lists and open the file and folder dialogs.

#include "benchrun/apply/handler_bin_form.h"
#include "benchrun/apply/manufacture_info.h"
#include "benchrun/ui/property_page.h"

class QTableWidget;

namespace zvbttool::benchrun {

class HandlerPage final : public CMyMFCPropertyPage {
    Q_OBJECT

public:
    HandlerPage(station_ports ports, QWidget* parent);

    handler_bin_form& handler() { return static_cast<handler_bin_form&>(form()); }

    void OnShowWindow() override;
    void OnHandlerTypeChanged();
    void OnSelectFolder();
    void OnModify();
    void OnSaveBinFile();
    void OnLoadBinFile();

private:
    void fill_list();
    void tell(const page_message& message);

    QTableWidget* list_ = nullptr;
};

class manuf_info_page final : public CMyMFCPropertyPage {
    Q_OBJECT

public:
    explicit manuf_info_page(QWidget* parent);

    manuf_info_form& info() { return static_cast<manuf_info_form&>(form()); }

    void OnApplied() override;
    void OnShowWindow() override;
    void OnLoad();
    void OnClear();

private:
    void fill_list();

    QTableWidget* list_ = nullptr;
};

}  // namespace zvbttool::benchrun

#pragma once
// The script editor's main window without its window (CDlgMain's decisions):
// the "DS" folder scan and its check lines, the solutions, the instrument
// lists, the two item lists with their ADD and DEL rules, LOAD, SAVE and the
// three batch jobs. The session holds the lists' content, selections and
// enabled states; the dialog shows them after every handler and forwards the
// engineer's clicks. What needs a window (the information panel, message
// boxes, file questions, the wait cursor) goes through editor_view, which the
// dialog implements and tests fake.
//
// Window thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scribbet/info_param.h"
#include "scribbet/ini_file.h"

namespace zvbttool::scribbet {

// The look of a message box: the default box captioned with the program's
// name, the "ERROR" box with the error icon, the information icon, a Yes/No
// question, and a box that stays on top.
enum class editor_box { plain, error, information, question, top_most };

// The answer to a Yes / No / Cancel question.
enum class editor_answer { yes, no, cancel };

class editor_view {
public:
    virtual ~editor_view() = default;

    // The information panel (CDlgInfo).
    virtual void ShowItem(const param_handle& item) = 0;
    virtual bool TakeItem(param_handle& item) = 0;
    virtual void ShowHelp(const text_list& lines) = 0;
    virtual void ShowBlank() = 0;

    // A message box; true when a question was answered Yes.
    virtual bool message(const std::wstring& text, editor_box kind) = 0;
    // A Yes / No / Cancel question (closing the box answers Cancel).
    virtual editor_answer ask_yes_no_cancel(const std::wstring& text) = 0;
    // File questions; filters in the form "description|pattern|...|".
    virtual std::optional<std::wstring> open_file(const std::wstring& filter) = 0;
    virtual std::vector<std::wstring> open_files(const std::wstring& filter) = 0;
    virtual std::optional<std::wstring> save_file(const std::wstring& filter, const std::wstring& default_extension,
                                                  const std::wstring& proposed_name) = 0;
    virtual void wait_cursor(bool /*on*/) {}
};

// One entry of a list: its text and its data (an item number, a device key or
// an instrument id).
struct editor_entry {
    std::wstring text;
    std::uint32_t data = 0;
};

struct editor_list {
    std::vector<editor_entry> entries;
    int selection = -1;
    bool enabled = false;
};

inline constexpr std::uint32_t no_solution_key = 0xFFFFFFFFu;
inline constexpr std::wstring_view editor_title_prefix = L"Scribbet(MP SCRIPT EDITOR) Ver:";
inline constexpr std::wstring_view script_filter = L"ZVKM MP Script File (*.msf)|*.msf||";
inline constexpr std::wstring_view script_save_filter = L"ZVKM MP Script File (*.msf)|*.msf|All File(*.*)|*.*||";
inline constexpr std::wstring_view batch_filter = L"Msf file (*.Msf)|*.Msf|Ini file (*.Ini)|*.Ini||";
inline constexpr std::wstring_view definition_filter = L"Default Ini file (*.Ini)|*.Ini||";
// Below "DS Folder Not Exist !" and the folder: how to get the sample definitions.
inline constexpr std::wstring_view ds_folder_hint = L"scripts/run vds writes the sample product's DS folder there.";

class editor_session {
public:
    explicit editor_session(editor_view& view) : view_(view) {}

    // The "DS" folder beside a program file.
    static std::filesystem::path ds_folder_of(const std::filesystem::path& program);

    // Dialog start on the definition folder: false when the program ends
    // (no folder, or no definition it supports).
    bool OnInitDialog(const std::filesystem::path& ds_folder);
    // The closing check line of a definition file or a script.
    static bool VerifyScriptEnds(const std::wstring& path, std::wstring& error);

    void OnCbnSelchangeSolution(int index);
    void FillInstrumentCombo(std::wstring_view key, editor_list& list);
    void OnCbnSelchangeRfinDevice(int index);
    void OnCbnSelchangeVMeterDevice(int index);
    void RebuildItemLists();
    void OnLbnSelchangeMpList(int index);
    void OnLbnSelchangeSupportList(int index);
    void OnBnClickedAdd();
    void OnBnClickedDel();
    void OnBnClickedLoad();
    void OnBnClickedSave();
    // SAVE without questions (the batch conversion): true when written.
    bool OnSaveMsf(const std::wstring& path);
    void OnBnClickedIniToMsf();
    void OnBnClickedIniFormat();
    void OnBnClickedCheckSumIni();

    // Loads a script as LOAD does after its question; false when refused.
    bool load_script(const std::wstring& path);

    // The panel reports an edit of the shown item (a field, a choice, a file, the GPIO list).
    void OnPanelEdited() { edited_ = true; }
    // Whether the script holds edits not saved since the last SAVE or LOAD.
    [[nodiscard]] bool has_unsaved_edits() const;
    // EXIT (and the close box): true when the window may close. With unsaved
    // edits asks "Save changes to <product>?": Yes saves (and closes only when
    // the script was written), No closes, Cancel stays.
    [[nodiscard]] bool OnExit();
    // The program's exit code after a start that ended it (OnInitDialog false):
    // non-zero when the DS folder was missing.
    [[nodiscard]] int start_exit_code() const { return ds_folder_missing_ ? 1 : 0; }

    // What the dialog shows.
    std::wstring title;
    std::wstring product_name;
    bool product_enabled = false;
    bool load_enabled = false;
    // ADD, DEL, both item lists, the panel and SAVE.
    bool work_enabled = false;
    editor_list solutions;
    editor_list rf_devices;
    editor_list meters;
    editor_list mp_items;
    editor_list support_items;
    int shown_mp = -1;
    int shown_support = -1;

    const param_handle& root() const { return root_; }
    const uint_text_map& solution_paths() const { return solution_paths_; }
    const uint_text_map& solution_names() const { return solution_names_; }

private:
    bool show(const std::wstring& text, editor_box kind = editor_box::plain) { return view_.message(text, kind); }
    void reselect_last_solution();
    void set_work_enabled(bool enabled);
    void clear_work(int accepted_index);
    void on_instrument_change(std::wstring_view key, editor_list& list, int index);
    void on_item_list_change(editor_list& list, int& shown, editor_list& other, int& other_shown, int index);
    bool take_shown_mp_item();
    bool take_and_store_panel_item();
    param_handle item_of(std::uint32_t number) const;
    void add_entry_to_mp(const param_handle& item, std::uint32_t number, std::size_t& position);
    bool save_checked(const std::wstring& path, bool all_items, bool quiet);
    // A batch job over the definition files the engineer picks; the steps'
    // errors are shown together at the end.
    void run_batch(const std::function<void(const std::wstring& path, std::wstring& report)>& step);

    editor_view& view_;
    bool edited_ = false;           // ADD, DEL, an instrument or a panel edit since the last SAVE or LOAD
    std::wstring saved_product_;    // the product name at the last SAVE or LOAD
    bool ds_folder_missing_ = false;
    uint_text_map solution_paths_;
    uint_text_map solution_names_;
    param_handle root_;
    param_handle setting_;
    item_name_map names_;
    item_name_map optional_items_;
    item_name_map selected_items_;
    int last_solution_ = 0;
};

}  // namespace zvbttool::scribbet

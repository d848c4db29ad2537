// The main window's decisions without a window: the DS scan and its check
// lines, solutions, the two item lists with ADD and DEL, and SAVE's name rules.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "scribbet/editor_session.h"
#include "scribbet/keywords.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/fixed_settings.h"

namespace test_editor_session {

using namespace zvbttool::scribbet;
namespace fs = std::filesystem;

// The panel, the boxes and the file questions of a test: the shown item is
// given back as it is (or the take refused), boxes are recorded and answered.
class fake_view : public editor_view {
public:
    // shown is both the record of what the session displayed last and the source TakeItem hands
    // back, so a test can read it, clear it or change it between two calls.
    void ShowItem(const param_handle& item) override { shown = item; }
    bool TakeItem(param_handle& item) override
    {
        // The item is filled in even when the take is refused; the return value alone tells the
        // session whether it may go on.
        item = shown;
        return !refuse_take;
    }
    void ShowHelp(const text_list& lines) override { help = lines; }
    void ShowBlank() override { shown = {}; }
    bool message(const std::wstring& text, editor_box kind) override
    {
        // The same answer_yes goes back for plain notices and for questions, so a test that wants
        // No has to set it before the call.
        boxes.push_back(text);
        kinds.push_back(kind);
        return answer_yes;
    }
    editor_answer ask_yes_no_cancel(const std::wstring& text) override
    {
        // Only the text is recorded here, not a kind. After such a question, boxes and kinds no
        // longer match index by index.
        boxes.push_back(text);
        return three_way;
    }
    std::optional<std::wstring> open_file(const std::wstring& filter) override
    {
        questions.push_back(L"open " + filter);
        return next_path;
    }
    std::vector<std::wstring> open_files(const std::wstring& filter) override
    {
        questions.push_back(L"open many " + filter);
        return next_paths;
    }
    std::optional<std::wstring> save_file(const std::wstring& filter, const std::wstring& extension,
                                          const std::wstring& proposed) override
    {
        // The recorded line joins filter, extension and proposed name with blanks, and the save
        // test compares it as one string.
        questions.push_back(L"save " + filter + L" " + extension + L" " + proposed);
        return next_path;
    }

    param_handle shown;
    text_list help;
    bool refuse_take = false;
    bool answer_yes = true;
    editor_answer three_way = editor_answer::cancel;
    std::vector<std::wstring> boxes;
    std::vector<editor_box> kinds;
    std::vector<std::wstring> questions;
    // Serves open_file and save_file alike. While it is empty, the question counts as cancelled.
    std::optional<std::wstring> next_path;
    std::vector<std::wstring> next_paths;
};

std::string settings(const std::string& version = "1", const std::string& solution = "0771A015")
{
    // Version and solution are parameters so that the scan tests can write definitions which the
    // scan has to leave out. Lines end in CR LF, and the callers open their files in binary mode
    // to keep them that way.
    return "[SETTING]\r\nVERSION=" + version + "\r\nSOLUTION_ID=" + solution
           + "\r\nRFINDEVICE=ZVKM WENDMARK\r\nMETERDEVICE=MULTIMETER\r\n\r\n";
}

// An item with one edit parameter; extra lines go into its section.
std::string item(int number, const std::string& extra = "")
{
    // The default of 5 lies inside 0 to 100, so the item passes the reader's range check. Extra
    // lines come before the parameter and may hold selection, dependency, help or message entries.
    return "[" + std::to_string(number) + "]\r\nTESTNAME=T" + std::to_string(number) + "\r\n" + extra
           + "PARAM1_MSFNAME=VALUE\r\nPARAM1_UITITLE=Value\r\nPARAM1_UITYPE=EditBox\r\nPARAM1_VALUETYPE=UInt\r\n"
             "PARAM1_DEFAULT=5\r\nPARAM1_MIN=0\r\nPARAM1_MAX=100\r\nGROUP1_NAME=Main\r\nGROUP1_MEMBER=PARAM1\r\n\r\n";
}

// 10000 must be selected; 10003 needs 10001, 10004 needs 10000; 9000 is
// numbered below all.
std::string list_definition()
{
    // 10005 has MPSELECT but not MUSTSELECT: it starts in the MP list and can still be taken out,
    // after a question. 10001 and 10002 have no marks and start as support items.
    return settings() + item(9000) + item(10000, "MUSTSELECT=true\r\n") + item(10001) + item(10002)
           + item(10003, "DEPENDITEM=10001\r\n") + item(10004, "DEPENDITEM=10000\r\n")
           + item(10005, "MPSELECT=true\r\n");
}

class EditorSession : public ::testing::Test {
protected:
    fs::path write_definition(const std::string& name, const std::string& text, bool seal = true)
    {
        // The folder comes into being with the first definition, so a test that never calls this
        // has no DS folder.
        fs::create_directories(ds());
        const fs::path path = ds() / name;
        // The stream is a temporary and closes at the end of this statement, so the whole text is
        // on disk before AddFileCheckSum opens the file by its path.
        std::ofstream(path, std::ios::binary) << text;
        std::wstring error;
        // Pass false for a file that should have no check line or that brings its own ENDS line in
        // the text.
        if (seal) {
            EXPECT_TRUE(CIniFile::AddFileCheckSum(path.wstring(), error)) << zvbttool::to_multibyte(error);
        }
        return path;
    }
    fs::path ds() const { return dir.path() / "DS"; }

    // The item numbers of a list, in list order.
    static std::vector<std::uint32_t> numbers(const editor_list& list)
    {
        std::vector<std::uint32_t> out;
        for (const editor_entry& e : list.entries)
            out.push_back(e.data);
        return out;
    }

    // A session on the list definition with its solution chosen.
    void open_list_definition()
    {
        write_definition("LIST.ini", list_definition());
        ASSERT_TRUE(session.OnInitDialog(ds()));
        // Entry 0 is None, so the first real solution has index 1.
        session.OnCbnSelchangeSolution(1);
        // A failed ASSERT_ leaves only this helper and the calling test goes on. The last box is
        // printed, as it usually names the reason.
        ASSERT_TRUE(session.work_enabled) << (view.boxes.empty() ? "" : zvbttool::to_multibyte(view.boxes.back()));
    }

    int support_index(const std::wstring& prefix) const
    {
        // Entry texts begin with the item number, so a number works as prefix. The result of -1
        // for no match is also the value the lists use for no selection.
        for (std::size_t i = 0; i < session.support_items.entries.size(); ++i) {
            if (session.support_items.entries[i].text.starts_with(prefix))
                return static_cast<int>(i);
        }
        return -1;
    }
    int mp_index(const std::wstring& prefix) const
    {
        for (std::size_t i = 0; i < session.mp_items.entries.size(); ++i) {
            if (session.mp_items.entries[i].text.starts_with(prefix))
                return static_cast<int>(i);
        }
        return -1;
    }

    zv_test::scratch_dir dir;
    // The session is constructed with this view and calls it later, so the view has to be declared
    // first; members are destroyed in reverse order, and the session goes before it.
    fake_view view;
    editor_session session{view};
};

TEST_F(EditorSession, ScanSkipsBadDefinitionsAndRepeats)
{
    // The capture has to exist before the scan runs, since the reasons for skipped definitions
    // appear in the trace and not in boxes.
    zv_test::trace_capture trace;
    write_definition("A_OLD.ini", settings("2") + item(10000));
    // 12XY is not a hexadecimal number, and the trace then reports the id as FFFFFFFF. F_UNKNOWN
    // differs: its id can be read but belongs to no known device, and it gets another message.
    write_definition("B_BADID.ini", settings("1", "12XY") + item(10000));
    // The extension in capitals has to be accepted. This file and D_REPEAT carry the same solution
    // id, and the one that comes first by name is kept.
    write_definition("C_GOOD.INI", settings() + item(10000));
    write_definition("D_REPEAT.ini", settings() + item(10000));
    write_definition("E_NOVERSION.ini", "[SETTING]\r\nSOLUTION_ID=0771A015\r\n");
    write_definition("F_UNKNOWN.ini", settings("1", "00000001") + item(10000));
    write_definition("notes.txt", "x", false);
    // A folder whose name ends in .ini, like the text file above, must not be taken for a
    // definition.
    fs::create_directories(ds() / "sub.ini");
    ASSERT_TRUE(session.OnInitDialog(ds()));
    EXPECT_TRUE(view.boxes.empty());
    // Seven files and one folder come down to None and a single solution.
    ASSERT_EQ(session.solutions.entries.size(), 2u);
    EXPECT_EQ(session.solutions.entries[0].text, L"None");
    EXPECT_EQ(session.solutions.entries[0].data, no_solution_key);
    EXPECT_EQ(session.solutions.entries[1].data, 0x0771A015u);
    EXPECT_EQ(session.solution_paths().at(0x0771A015u), (ds() / "C_GOOD.INI").wstring());
    EXPECT_TRUE(trace.contains_text("Old Version INI Format"));
    EXPECT_TRUE(trace.contains_text("Unknow device id FFFFFFFF"));
    EXPECT_TRUE(trace.contains_text("Device ID Repeat 0771A015"));
    EXPECT_TRUE(trace.contains_text("Get Version From INI Fail"));
    EXPECT_TRUE(trace.contains_text("Unknow device name 00000001"));
    // Loading is possible once the scan has found something, but the editing controls wait until a
    // solution is chosen.
    EXPECT_TRUE(session.load_enabled);
    EXPECT_FALSE(session.work_enabled);
}

TEST_F(EditorSession, ScanReadsTheSolutionIdAsTheDefinitionReaderDoes)
{
    // The reader takes "0x" before the hexadecimal digits; the scan must not
    // leave out a definition the reader accepts.
    write_definition("A.ini", settings("1", "0x0771A015") + item(10000));
    ASSERT_TRUE(session.OnInitDialog(ds()));
    ASSERT_EQ(session.solutions.entries.size(), 2u);
    EXPECT_EQ(session.solutions.entries[1].data, 0x0771A015u);
    // Choosing the entry makes the definition reader load the file, so the test covers both: the
    // scan lists the id and the reader accepts it.
    session.OnCbnSelchangeSolution(1);
    EXPECT_TRUE(session.work_enabled);
}

TEST_F(EditorSession, ScanOfAnEmptyOrMissingFolderEndsTheProgram)
{
    struct row {
        bool create;
        const wchar_t* text;
    };
    for (const row& r : {row{true, L"DS Folder Not Support Any Device !"}, row{false, L"DS Folder Not Exist !"}}) {
        // Each row gets its own view and session, so boxes and exit code of one folder do not mix
        // with those of the other.
        fake_view v;
        editor_session s(v);
        const fs::path folder = dir.path() / (r.create ? "EMPTY" : "MISSING");
        if (r.create)
            fs::create_directories(folder);
        EXPECT_FALSE(s.OnInitDialog(folder));
        // A missing folder names where it looked and how to write the sample there, and ends the program non-zero.
        const std::wstring expected =
            r.create ? std::wstring(r.text)
                     : std::wstring(r.text) + L"\n" + folder.wstring() + L"\nscripts/run vds writes the sample product's DS folder there.";
        EXPECT_EQ(v.boxes, (std::vector<std::wstring>{expected}));
        // OnInitDialog returns false in both cases; the exit code is what separates an empty
        // folder (0) from a missing one (1).
        EXPECT_EQ(s.start_exit_code(), r.create ? 0 : 1);
    }
}

TEST_F(EditorSession, CheckLineFailuresAreShownPerFile)
{
    const fs::path changed = write_definition("A.ini", settings() + item(10000));
    std::ofstream(changed, std::ios::binary | std::ios::app) << "x";  // after the check line: not the last line
    const fs::path tampered = write_definition("B.ini", settings() + item(10000));
    {
        std::fstream file(tampered, std::ios::binary | std::ios::in | std::ios::out);
        // Offset 10 is the line feed after [SETTING] and its CR. Overwriting it keeps the file
        // length and the check line as they were, so only the compared check value can reveal the
        // change.
        file.seekp(10);
        file.put('Z');
    }
    const fs::path unsealed = write_definition("C.ini", settings() + item(10000), false);
    EXPECT_FALSE(session.OnInitDialog(ds()));
    // One box for each of the three files and one more at the end, whose text is not compared
    // here. A wrong or misplaced check line and an absent one give different messages.
    ASSERT_EQ(view.boxes.size(), 4u);
    EXPECT_EQ(view.boxes[0], L"Error: Verify ENDS Value Of " + changed.wstring() + L" Failed !!");
    EXPECT_EQ(view.boxes[1], L"Error: Verify ENDS Value Of " + tampered.wstring() + L" Failed !!");
    EXPECT_EQ(view.boxes[2], L"Error: ENDS Of " + unsealed.wstring() + L" Not Found !!");
    EXPECT_EQ(view.kinds[0], editor_box::error);
}

TEST_F(EditorSession, MasterCheckNumberAcceptedOnlyWhileSet)
{
    // Written unsealed with a check line of its own, whose number was not computed from the text.
    write_definition("A.ini", settings() + item(10000) + "ENDS 123456\r\n", false);
    std::wstring error;
    EXPECT_TRUE(editor_session::VerifyScriptEnds((ds() / "A.ini").wstring(), error));
    // With the setting changed, the same file is refused, so its acceptance came from the setting
    // and not from the contents.
    zvbttool::fixed_setting_set(zvbttool::fixed_setting_msf_master_check, "");
    EXPECT_FALSE(editor_session::VerifyScriptEnds((ds() / "A.ini").wstring(), error));
    EXPECT_NE(error.find(L"Verify ENDS Value"), std::wstring::npos);
    // Brings the acceptance back and also undoes the change above. The checks before it are
    // EXPECT_, which do not leave the test, so this line is reached even if one of them fails.
    zvbttool::fixed_setting_reset(zvbttool::fixed_setting_msf_master_check);
    EXPECT_TRUE(editor_session::VerifyScriptEnds((ds() / "A.ini").wstring(), error));
    EXPECT_FALSE(editor_session::VerifyScriptEnds((ds() / "NONE.ini").wstring(), error));
    EXPECT_EQ(error, L"Error: Open " + (ds() / "NONE.ini").wstring() + L" Failed !!");
}

TEST_F(EditorSession, SolutionFillsInstrumentsAndLists)
{
    open_list_definition();
    EXPECT_EQ(session.rf_devices.entries.size(), 1u);
    EXPECT_EQ(session.rf_devices.entries[0].text, L"ZVKM WENDMARK");
    EXPECT_EQ(session.rf_devices.selection, 0);
    EXPECT_TRUE(session.rf_devices.enabled);
    // Must-select items and those with MPSELECT fill the MP list, the rest go to the support list,
    // and both are in number order.
    EXPECT_EQ(numbers(session.mp_items), (std::vector<std::uint32_t>{10000, 10005}));
    EXPECT_EQ(numbers(session.support_items), (std::vector<std::uint32_t>{9000, 10001, 10002, 10003, 10004}));
    // The entry text: the item key, a blank, the test name (optional items marked).
    EXPECT_TRUE(session.support_items.entries[0].text.starts_with(L"9000 "));
    EXPECT_TRUE(session.support_items.entries[0].text.ends_with(L"(Option)"));
    EXPECT_FALSE(session.mp_items.entries[1].text.ends_with(L"(Option)"));
    // Choosing a solution shows the first MP item by itself. One of the two shown indexes is -1
    // while the other list's item is in the panel.
    EXPECT_EQ(session.shown_mp, 0);
    EXPECT_EQ(session.shown_support, -1);
    ASSERT_TRUE(view.shown);
    EXPECT_EQ(view.shown->Name(), L"10000");

    // "None" empties the lists and blanks the panel.
    session.OnCbnSelchangeSolution(0);
    EXPECT_FALSE(session.work_enabled);
    EXPECT_TRUE(session.mp_items.entries.empty());
    EXPECT_FALSE(view.shown);
}

TEST_F(EditorSession, InstrumentChoiceShowsTheItemsThatSupportIt)
{
    std::string text = settings();
    // 24 is the length of the replaced text: 11 characters up to and including the equals sign,
    // then 13 for the instrument name. The line gains a second instrument to choose from.
    text.replace(text.find("RFINDEVICE=ZVKM WENDMARK"), 24, "RFINDEVICE=ZVKM WENDMARK,N4010A");
    write_definition("RF.ini", text + item(10000, "MPSELECT=true\r\n") + item(10001, "RFINDEVICE=N4010A\r\n"));
    ASSERT_TRUE(session.OnInitDialog(ds()));
    session.OnCbnSelchangeSolution(1);
    ASSERT_EQ(session.rf_devices.entries.size(), 2u);
    EXPECT_EQ(session.rf_devices.entries[1].data, 2401u);
    EXPECT_EQ(session.rf_devices.selection, 0);
    EXPECT_TRUE(session.support_items.entries.empty());  // 10001 needs the N4010A

    // A refused take of the shown MP item keeps the instrument.
    view.refuse_take = true;
    // The session first takes the edits of the shown item from the panel. When that is refused, it
    // must not switch, or the edits would be lost with the old choice.
    session.OnCbnSelchangeRfinDevice(1);
    EXPECT_EQ(session.rf_devices.selection, 0);
    view.refuse_take = false;
    session.OnCbnSelchangeRfinDevice(1);
    EXPECT_EQ(session.rf_devices.selection, 1);
    EXPECT_EQ(numbers(session.support_items), (std::vector<std::uint32_t>{10001}));
    std::wstring chosen;
    param_handle setting;
    session.root()->GetChild(kw::SETTING, setting);
    // The choice is also written into the tree under SETTING, not just into the list's selection.
    setting->GetChildValue(L"RFINDEVICE__P_NAME", chosen);
    EXPECT_EQ(chosen, L"N4010A");
}

TEST_F(EditorSession, ClickOnTheShownEntryShowsItsHelp)
{
    write_definition("LIST.ini", settings() + item(10000, "MPSELECT=true\r\nHELP=one\\ntwo\r\n") + item(10001));
    ASSERT_TRUE(session.OnInitDialog(ds()));
    session.OnCbnSelchangeSolution(1);
    // The solution change has already shown item 10000. Clearing the record lets the next lines
    // tell a plain help request, which leaves it empty, from showing the item anew.
    view.shown = {};
    session.OnLbnSelchangeMpList(0);
    EXPECT_FALSE(view.shown);
    EXPECT_EQ(view.help, (text_list{L"one", L"two"}));
    session.OnLbnSelchangeSupportList(0);
    ASSERT_TRUE(view.shown);
    EXPECT_EQ(view.shown->Name(), L"10001");
    EXPECT_EQ(session.shown_mp, -1);
    EXPECT_EQ(session.mp_items.selection, -1);

    // A refused take keeps the MP item selected.
    session.OnLbnSelchangeMpList(0);
    // Set after the click on the MP item, so that this click still goes through and only the move
    // to the support list is refused.
    view.refuse_take = true;
    session.OnLbnSelchangeSupportList(0);
    EXPECT_EQ(session.shown_mp, 0);
    EXPECT_EQ(session.support_items.selection, -1);
}

TEST_F(EditorSession, AddMovesTheItemAndItsDependencyInNumberOrder)
{
    open_list_definition();
    session.OnLbnSelchangeSupportList(support_index(L"10003"));
    session.OnBnClickedAdd();
    // The list starts as 10000, 10005. 10003 belongs at index 1, and its dependency 10001 goes in
    // before it, which moves 10003 to index 2; the shown index and the selection have to follow.
    EXPECT_EQ(numbers(session.mp_items), (std::vector<std::uint32_t>{10000, 10001, 10003, 10005}));
    EXPECT_EQ(session.shown_mp, 2);  // 10003, moved down by its dependency
    EXPECT_EQ(session.mp_items.selection, 2);
    EXPECT_EQ(support_index(L"10001"), -1);
    EXPECT_EQ(support_index(L"10003"), -1);
    EXPECT_EQ(view.shown->Name(), L"10003");
    bool selected = false;
    param_handle needed;
    // The dependency must be marked as selected in the tree as well, since its place in the list
    // alone would not carry over to the item's data.
    session.root()->GetChild(L"10001", needed);
    needed->GetChildValue(kw::MPSELECT, selected);
    EXPECT_TRUE(selected);

    // A dependency already selected: only the item moves.
    session.support_items.selection = support_index(L"10004");
    session.OnBnClickedAdd();
    EXPECT_EQ(session.mp_items.entries.size(), 5u);
    EXPECT_EQ(numbers(session.mp_items), (std::vector<std::uint32_t>{10000, 10001, 10003, 10004, 10005}));
}

TEST_F(EditorSession, OneEntryListsKeepTheirOrderings)
{
    // At the start the MP list holds 10000 and 10001 and the support list just 9000. DEL then
    // brings the support list to two entries and the MP list to one, which sets up the ADD case.
    write_definition("LIST.ini", settings() + item(9000) + item(10000, "MUSTSELECT=true\r\n")
                                     + item(10001, "MPSELECT=true\r\n"));
    ASSERT_TRUE(session.OnInitDialog(ds()));
    session.OnCbnSelchangeSolution(1);
    // DEL into a support list of one entry keeps the number order.
    session.mp_items.selection = mp_index(L"10001");
    session.OnBnClickedDel();
    EXPECT_EQ(numbers(session.support_items), (std::vector<std::uint32_t>{9000, 10001}));
    // ADD into an MP list of one entry puts the new entry after it, whatever the number.
    session.support_items.selection = 0;
    session.OnBnClickedAdd();
    EXPECT_EQ(numbers(session.mp_items), (std::vector<std::uint32_t>{10000, 9000}));
    // The one box is the question for removing 10001, which has MPSELECT. Answering it with yes is
    // the view's default, and the ADD raised no box.
    EXPECT_TRUE(view.boxes.size() == 1u && view.boxes[0].starts_with(L"Are You Sure"));
}

TEST_F(EditorSession, DelRules)
{
    open_list_definition();
    // -1 stands for nothing selected and gives the first message; the must-select refusal comes
    // with the second call.
    session.mp_items.selection = -1;
    session.OnBnClickedDel();
    session.mp_items.selection = mp_index(L"10000");
    session.OnBnClickedDel();
    EXPECT_EQ(view.boxes, (std::vector<std::wstring>{L"Please Select MP Item !", L"Item 10000 Must Select, Can Not Del !"}));
    EXPECT_EQ(view.kinds[1], editor_box::information);

    // An item another selected item needs.
    session.support_items.selection = support_index(L"10003");
    session.OnBnClickedAdd();
    view.boxes.clear();
    session.mp_items.selection = mp_index(L"10001");
    session.OnBnClickedDel();
    EXPECT_EQ(view.boxes, (std::vector<std::wstring>{L"10003 Item Need 10001 Item!"}));  // "(Option)": no question
    EXPECT_NE(mp_index(L"10001"), -1);

    // A recommended item asks first; No keeps it.
    view.boxes.clear();
    view.kinds.clear();
    view.answer_yes = false;
    session.mp_items.selection = mp_index(L"10005");
    session.OnBnClickedDel();
    EXPECT_EQ(view.boxes,
              (std::vector<std::wstring>{L"Are You Sure To Remove The Recommend Test Item From MP Test Items ?"}));
    EXPECT_EQ(view.kinds[0], editor_box::question);
    EXPECT_NE(mp_index(L"10005"), -1);
    view.answer_yes = true;
    session.mp_items.selection = mp_index(L"10005");
    session.OnBnClickedDel();
    // The removed item moves to the support list and is shown there, so the shown index changes
    // lists with it.
    EXPECT_EQ(mp_index(L"10005"), -1);
    EXPECT_EQ(session.shown_support, support_index(L"10005"));
    EXPECT_EQ(session.shown_mp, -1);
}

TEST_F(EditorSession, DelWithAFailingResetChangesNothing)
{
    open_list_definition();
    param_handle item;
    param_handle param;
    session.root()->GetChild(L"10005", item);
    item->GetChild(L"PARAM1", param);
    // 42 differs from the default of 5, so a reset that had run in part would be visible in the
    // value.
    param->SetChildValue(kw::P_VALUE, std::wstring(L"42"));
    param->RemoveChild(kw::DEFAULT);  // the reset cannot copy the default
    session.mp_items.selection = mp_index(L"10005");
    session.OnBnClickedDel();
    // The entry, the MPSELECT flag and the value all have to stay. DEL may therefore move the item
    // only after its reset has succeeded.
    EXPECT_NE(mp_index(L"10005"), -1);
    bool selected = false;
    item->GetChildValue(kw::MPSELECT, selected);
    EXPECT_TRUE(selected);
    std::wstring value;
    param->GetChildValue(kw::P_VALUE, value);
    EXPECT_EQ(value, L"42");
}

TEST_F(EditorSession, AddShowsTheItemsMessageOrRefusesAnEmptyOne)
{
    write_definition("LIST.ini", settings() + item(10000, "MPSELECT=true\r\n")
                                     + item(10001, "SHOW_MSG=SHOW_ADD_MSG,Mind the cable\r\n")
                                     + item(10002, "SHOW_MSG=SHOW_ADD_MSG,\r\n"));
    ASSERT_TRUE(session.OnInitDialog(ds()));
    session.OnCbnSelchangeSolution(1);
    // Nothing is selected in the support list yet, which gives the first of the three boxes.
    session.OnBnClickedAdd();
    session.support_items.selection = support_index(L"10002");
    // 10002 has a comma but no text after it. The reader accepts such a definition, and it is ADD
    // that refuses and leaves the item where it was.
    session.OnBnClickedAdd();
    EXPECT_NE(support_index(L"10002"), -1);
    session.support_items.selection = support_index(L"10001");
    session.OnBnClickedAdd();
    // A message with text is shown and does not stop the move.
    EXPECT_EQ(support_index(L"10001"), -1);
    EXPECT_EQ(view.boxes, (std::vector<std::wstring>{L"Please Select Support Item !", L"Setting File Not Correct !",
                                                     L"Mind the cable"}));
}

TEST_F(EditorSession, SaveRefusesBadProductNamesBeforeAnyQuestion)
{
    open_list_definition();
    // One empty name, then names with a forbidden character each. Every round expects a single
    // error box, which the first character of the name selects.
    for (const wchar_t* name : {L"", L"a/b", L"a\\b", L"x:y", L"p|q", L"w\"v"}) {
        view.boxes.clear();
        session.product_name = name;
        session.OnBnClickedSave();
        ASSERT_EQ(view.boxes.size(), 1u) << zvbttool::to_multibyte(name);
        EXPECT_EQ(view.kinds[0], editor_box::error);
        EXPECT_EQ(view.boxes[0], *name == 0 ? L"Please Keyin Your Product Name."
                                            : L"The Product Name can't include :\n ' \\/:*?\"<>| '");
    }
    // No bad name may get as far as the file question, so the name check has to come before it.
    EXPECT_TRUE(view.questions.empty());

    session.product_name = L"GOOD";
    view.boxes.clear();
    view.next_path = (dir.path() / "GOOD.msf").wstring();
    session.OnBnClickedSave();
    // The proposed file name is built from the product name plus the extension.
    EXPECT_EQ(view.questions,
              (std::vector<std::wstring>{L"save ZVKM MP Script File (*.msf)|*.msf|All File(*.*)|*.*|| MSF GOOD.msf"}));
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0], L"Save " + session.solutions.entries[1].text + L" MP Script Complete !!");
    EXPECT_TRUE(fs::exists(dir.path() / "GOOD.msf"));
}

TEST_F(EditorSession, ExitAsksToSaveEditsMadeSinceTheLastSaveOrLoad)
{
    open_list_definition();
    // A fresh script without edits closes at once.
    EXPECT_FALSE(session.has_unsaved_edits());
    EXPECT_TRUE(session.OnExit());
    EXPECT_TRUE(view.boxes.empty());

    // Each kind of edit counts: ADD, DEL, a panel edit, the product name.
    const std::function<void()> edits[] = {
        [&] {
            session.support_items.selection = support_index(L"10004");
            session.OnBnClickedAdd();
        },
        [&] { session.OnPanelEdited(); },
        [&] { session.product_name = L"RENAMED"; },
    };
    // Each round saves first, so that the unsaved state seen after edit() can come only from this
    // one edit. The last edit leaves the product name as RENAMED, which the question below
    // repeats.
    for (const auto& edit : edits) {
        session.product_name = L"DEMO";
        view.next_path = (dir.path() / "DEMO.msf").wstring();
        session.OnBnClickedSave();
        ASSERT_FALSE(session.has_unsaved_edits());
        edit();
        EXPECT_TRUE(session.has_unsaved_edits());
    }

    // Cancel stays; No closes without writing; Yes saves and closes.
    view.boxes.clear();
    view.questions.clear();
    view.three_way = editor_answer::cancel;
    EXPECT_FALSE(session.OnExit());
    EXPECT_EQ(view.boxes, (std::vector<std::wstring>{L"Save changes to RENAMED?"}));
    view.three_way = editor_answer::no;
    // No closes without a save and does not count the edits as saved, so the next OnExit asks
    // again and can be answered with yes.
    EXPECT_TRUE(session.OnExit());
    EXPECT_TRUE(view.questions.empty());
    view.three_way = editor_answer::yes;
    view.next_path = (dir.path() / "RENAMED.msf").wstring();
    EXPECT_TRUE(session.OnExit());
    EXPECT_TRUE(fs::exists(dir.path() / "RENAMED.msf"));
    EXPECT_FALSE(session.has_unsaved_edits());

    // Yes whose save is cancelled or refused keeps the window.
    session.OnPanelEdited();
    // An empty path stands for a cancelled file question. The answer is still yes from above, so
    // OnExit tries to save and has to report that the window stays.
    view.next_path.reset();
    EXPECT_FALSE(session.OnExit());
    // Here the save ends at the name check, before a file question. The window stays as well, and
    // the last box is the one about the missing name.
    session.product_name = L"";
    EXPECT_FALSE(session.OnExit());
    EXPECT_EQ(view.boxes.back(), L"Please Keyin Your Product Name.");

}

}  // namespace

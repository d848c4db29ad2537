/*
 * Defines the shared texts as compile-time views on string literals, so they cost no setup at
 * start-up and stay valid for the whole run. The lookup functions take them directly as child
 * keys, while the page model also compares them with field values and appends suffixes to block
 * names. An append needs a std::wstring made from the view first, as the page model does with
 * EXTDATA_RELOAD_SUFFIX. Several texts depend on each other: a block's full keys must stay equal
 * to its name plus the matching suffix.
 */
#pragma once
// The script editor's vocabulary: section and key names of the definition
// files, the key words of the MP script, the names of value and control types,
// the extension-data block names and the keys under which the editor keeps its
// own bookkeeping in the parameter tree. Every part of the editor takes these
// texts from here, so each text exists once. The texts are exact; whether a
// comparison ignores letter case is up to the code that compares.

#include <string_view>

namespace zvbttool::scribbet::kw {

// The definition format version that the editor accepts (SETTING's VERSION).
inline constexpr int DEFINITION_VERSION = 1;

// Bookkeeping keys in the parameter tree.
inline constexpr std::wstring_view P_VALUE = L"P_VALUE";
inline constexpr std::wstring_view P_NAME = L"P_NAME";
inline constexpr std::wstring_view P_ITEM_NAMES = L"P_ITEM_NAMES";
inline constexpr std::wstring_view P_GROUP_NAMES = L"P_GROUP_NAMES";
// Holds the list of child keys in an item box. Its order matters: when two parameters have equal
// MSFNAMEs, the one listed first is found.
inline constexpr std::wstring_view P_PARAM_NAMES = L"P_PARAM_NAMES";

// Definition file: the settings section and its keys.
inline constexpr std::wstring_view SETTING = L"SETTING";
inline constexpr std::wstring_view VERSION = L"VERSION";
inline constexpr std::wstring_view SOLUTION_ID = L"SOLUTION_ID";
inline constexpr std::wstring_view DUT = L"DUT";
inline constexpr std::wstring_view PRODUCTNAME = L"PRODUCTNAME";
inline constexpr std::wstring_view RFINDEVICE = L"RFINDEVICE";
inline constexpr std::wstring_view METERDEVICE = L"METERDEVICE";
inline constexpr std::wstring_view SUPPLYDEVICE = L"SUPPLYDEVICE";
// The text has a hyphen, which a C++ identifier cannot hold, so the constant's name and its text
// differ here.
inline constexpr std::wstring_view I_METERDEVICE = L"I-METERDEVICE";
inline constexpr std::wstring_view TESTITEM = L"TESTITEM";
inline constexpr std::wstring_view LIST_NAMES = L"LIST_NAMES";
// Two underscores, so a search for this text does not match inside a key such as SOLUTION_ID,
// which has single ones.
inline constexpr std::wstring_view KEY_SEPARATOR = L"__";
inline constexpr std::wstring_view None = L"None";
inline constexpr std::wstring_view INI = L"INI";
inline constexpr std::wstring_view EMPTY_TEXT = L"";
inline constexpr std::wstring_view TEXT_ONE = L"1";

// Definition file: the keys of an item section.
inline constexpr std::wstring_view TESTNAME = L"TESTNAME";
inline constexpr std::wstring_view SHOW_MSG = L"SHOW_MSG";
inline constexpr std::wstring_view SHOW_ADD_MSG = L"SHOW_ADD_MSG";
inline constexpr std::wstring_view SHOW_REMOVE_MSG = L"SHOW_REMOVE_MSG";
inline constexpr std::wstring_view MUSTSELECT = L"MUSTSELECT";
// Read as a bool from the item box. While it is false, the page model makes no row editable and
// shows DEFAULT instead of P_VALUE, except in FilePath rows.
inline constexpr std::wstring_view MPSELECT = L"MPSELECT";
inline constexpr std::wstring_view DEPENDITEM = L"DEPENDITEM";
inline constexpr std::wstring_view HELP = L"HELP";
inline constexpr std::wstring_view UISHOW = L"UISHOW";
inline constexpr std::wstring_view SHOWTYPE = L"SHOWTYPE";
inline constexpr std::wstring_view NORMAL = L"NORMAL";
inline constexpr std::wstring_view GPIO = L"GPIO";
inline constexpr std::wstring_view GROUP = L"GROUP";
inline constexpr std::wstring_view MEMBER = L"MEMBER";
inline constexpr std::wstring_view NAME = L"NAME";
// The stem of a parameter's node key: the page model appends the number, so 12 gives "PARAM12".
inline constexpr std::wstring_view PARAM = L"PARAM";
inline constexpr std::wstring_view NAME_JOINER = L"_";

// Definition file: the keys of a parameter and their values.
inline constexpr std::wstring_view MSFNAME = L"MSFNAME";
inline constexpr std::wstring_view UITITLE = L"UITITLE";
// Compared exactly by the page model, letter case included. A parameter box in which this or
// UITITLE cannot be read gets no row.
inline constexpr std::wstring_view UITYPE = L"UITYPE";
inline constexpr std::wstring_view EditBox = L"EditBox";
inline constexpr std::wstring_view ListBox = L"ListBox";
// Selects the typing rule of an edit: UInt takes digits, Hex32 and Hex64 turn letters to upper
// case, and the other types, UInt64 included, take general text.
inline constexpr std::wstring_view VALUETYPE = L"VALUETYPE";
inline constexpr std::wstring_view Int = L"Int";
inline constexpr std::wstring_view UInt = L"UInt";
inline constexpr std::wstring_view Hex32 = L"Hex32";
inline constexpr std::wstring_view Hex64 = L"Hex64";
inline constexpr std::wstring_view Int64 = L"Int64";
inline constexpr std::wstring_view UInt64 = L"UInt64";
inline constexpr std::wstring_view Double = L"Double";
inline constexpr std::wstring_view String = L"String";
// A UITYPE value for the page model, not a VALUETYPE: it gives an editable row the file control.
inline constexpr std::wstring_view FilePath = L"FilePath";
inline constexpr std::wstring_view ExtData = L"ExtData";
inline constexpr std::wstring_view MIN = L"MIN";
inline constexpr std::wstring_view MAX = L"MAX";
inline constexpr std::wstring_view LISTVALUE = L"LISTVALUE";
inline constexpr std::wstring_view DEFAULT = L"DEFAULT";
// A bool that makes a row editable together with MPSELECT. Choosing a file sets it to true on the
// linked checksum parameter, provided the field already exists there.
inline constexpr std::wstring_view MODIFY = L"MODIFY";
// Names the controlling parameter by its node key, such as "PARAM3", not by its MSFNAME. ASCII
// letter case is ignored.
inline constexpr std::wstring_view DEPENDPARAM = L"DEPENDPARAM";
// The text the controlling row must show for the dependent row to be enabled. It is compared
// exactly, so "1" and "01" differ.
inline constexpr std::wstring_view DEPENDPARAMVALUE = L"DEPENDPARAMVALUE";
// Has two roles. As a field key of a file parameter it leads to the MSFNAME of the parameter
// holding the checksum; as an MSFNAME itself it marks the page's checksum row.
inline constexpr std::wstring_view CHECKSUM = L"CHECKSUM";
// The extension without its dot: the page model puts "*." in front of it.
inline constexpr std::wstring_view EXTFILENAME = L"EXTFILENAME";
inline constexpr std::wstring_view EXTFILTER = L"EXTFILTER";
inline constexpr std::wstring_view HASEXTDATA = L"HASEXTDATA";
// Keeps the full path of a chosen file, while P_VALUE gets the bare file name.
inline constexpr std::wstring_view EXTDATA_SRC = L"EXTDATA_SRC";
// Its value serves twice: as the MSFNAME of the destination parameter and as the stem of that
// parameter's reload key.
inline constexpr std::wstring_view EXTDATA_DEST = L"EXTDATA_DEST";
// Differs from TestPins only in letter case, so a comparison that ignores case cannot tell the two
// apart.
inline constexpr std::wstring_view TESTPINS = L"TESTPINS";

// MP script block words.
inline constexpr std::wstring_view EXTDATA = L"EXTDATA";
// Starts with the whole of EXTDATA, so a prefix test for the opening word matches this one too.
inline constexpr std::wstring_view EXTDATAEND = L"EXTDATAEND";

// Extension-data block names and their keys.
inline constexpr std::wstring_view TESTDATA = L"TESTDATA";
inline constexpr std::wstring_view TESTDATA_EXTDATA_PVALUE = L"TESTDATA_EXTDATA_PVALUE";
inline constexpr std::wstring_view TESTDATA_EXTDATA_TOMSF = L"TESTDATA_EXTDATA_TOMSF";
// Must equal TESTDATA plus EXTDATA_RELOAD_SUFFIX. The page model builds the key from those parts
// and sets existing fields only, so a differing text here would leave the mark unset.
inline constexpr std::wstring_view TESTDATA_EXTDATA_RELOAD = L"TESTDATA_EXTDATA_RELOAD";
// Joined to the block name directly, without the "_EXTDATA" part that the neighbouring keys have.
inline constexpr std::wstring_view TESTDATA_REKEY = L"TESTDATA_REKEY";
// Has no counterpart among the other blocks and no suffix constant, so it cannot be built from a
// block name with the suffixes below.
inline constexpr std::wstring_view TESTDATA_EXTDATA_PDEFAULT = L"TESTDATA_EXTDATA_PDEFAULT";
inline constexpr std::wstring_view FLASHDATA = L"FLASHDATA";
inline constexpr std::wstring_view FLASHDATA_EXTDATA_PVALUE = L"FLASHDATA_EXTDATA_PVALUE";
inline constexpr std::wstring_view FLASHDATA_EXTDATA_TOMSF = L"FLASHDATA_EXTDATA_TOMSF";
inline constexpr std::wstring_view FLASHDATA_EXTDATA_RELOAD = L"FLASHDATA_EXTDATA_RELOAD";
inline constexpr std::wstring_view FLASHDATA_REKEY = L"FLASHDATA_REKEY";
inline constexpr std::wstring_view APP_CODE_HEX = L"APP_CODE_HEX";
inline constexpr std::wstring_view APP_CODE_HEX_EXTDATA_PVALUE = L"APP_CODE_HEX_EXTDATA_PVALUE";
inline constexpr std::wstring_view APP_CODE_HEX_EXTDATA_TOMSF = L"APP_CODE_HEX_EXTDATA_TOMSF";
inline constexpr std::wstring_view APP_CODE_HEX_EXTDATA_RELOAD = L"APP_CODE_HEX_EXTDATA_RELOAD";
inline constexpr std::wstring_view APP_CODE_HEX_REKEY = L"APP_CODE_HEX_REKEY";
inline constexpr std::wstring_view APP_CODE_HEX_BODY_NAME = L"APP_CODE_HEX_BODY_NAME";
inline constexpr std::wstring_view APP_CODE_HEX_FW_MAIN_VER = L"APP_CODE_HEX_FW_MAIN_VER";
inline constexpr std::wstring_view APP_CODE_HEX_UI_MAIN_VER = L"APP_CODE_HEX_UI_MAIN_VER";
inline constexpr std::wstring_view APP_UI_HEX = L"APP_UI_HEX";
inline constexpr std::wstring_view APP_UI_HEX_EXTDATA_PVALUE = L"APP_UI_HEX_EXTDATA_PVALUE";
inline constexpr std::wstring_view APP_UI_HEX_EXTDATA_TOMSF = L"APP_UI_HEX_EXTDATA_TOMSF";
inline constexpr std::wstring_view APP_UI_HEX_EXTDATA_RELOAD = L"APP_UI_HEX_EXTDATA_RELOAD";
inline constexpr std::wstring_view APP_UI_HEX_REKEY = L"APP_UI_HEX_REKEY";
inline constexpr std::wstring_view APP_UI_HEX_BODY_NAME = L"APP_UI_HEX_BODY_NAME";
inline constexpr std::wstring_view APP_UI_HEX_FW_MAIN_VER = L"APP_UI_HEX_FW_MAIN_VER";
inline constexpr std::wstring_view APP_UI_HEX_UI_MAIN_VER = L"APP_UI_HEX_UI_MAIN_VER";
inline constexpr std::wstring_view APP_UI_HEX_EXTDATA_HEADER = L"APP_UI_HEX_EXTDATA_HEADER";
inline constexpr std::wstring_view PATCHDATA = L"PATCHDATA";
inline constexpr std::wstring_view PATCHDATA_EXTDATA_PVALUE = L"PATCHDATA_EXTDATA_PVALUE";
inline constexpr std::wstring_view PATCHDATA_EXTDATA_TOMSF = L"PATCHDATA_EXTDATA_TOMSF";
inline constexpr std::wstring_view PATCHDATA_EXTDATA_RELOAD = L"PATCHDATA_EXTDATA_RELOAD";
inline constexpr std::wstring_view PATCHDATA_REKEY = L"PATCHDATA_REKEY";
inline constexpr std::wstring_view RAW = L"RAW";
inline constexpr std::wstring_view RAW_EXTDATA_PVALUE = L"RAW_EXTDATA_PVALUE";
inline constexpr std::wstring_view RAW_EXTDATA_TOMSF = L"RAW_EXTDATA_TOMSF";
inline constexpr std::wstring_view RAW_EXTDATA_RELOAD = L"RAW_EXTDATA_RELOAD";
inline constexpr std::wstring_view RAW_REKEY = L"RAW_REKEY";
inline constexpr std::wstring_view UI_START_OFFSET = L"UI_START_OFFSET";
inline constexpr std::wstring_view UI_TOTAL_LENGTH = L"UI_TOTAL_LENGTH";
inline constexpr std::wstring_view PATH = L"PATH";
inline constexpr std::wstring_view USED_EEP_SIZE = L"USED_EEP_SIZE";
// Also the beginning of the PVALUE, TOMSF and RELOAD suffixes, so finding it somewhere in a key
// does not show which kind of key it is.
inline constexpr std::wstring_view EXTDATA_SUFFIX = L"_EXTDATA";
inline constexpr std::wstring_view EXTDATA_PVALUE_SUFFIX = L"_EXTDATA_PVALUE";
inline constexpr std::wstring_view EXTDATA_TOMSF_SUFFIX = L"_EXTDATA_TOMSF";
// Appended to the EXTDATA_DEST value: "FLASHDATA" gives "FLASHDATA_EXTDATA_RELOAD".
inline constexpr std::wstring_view EXTDATA_RELOAD_SUFFIX = L"_EXTDATA_RELOAD";
inline constexpr std::wstring_view REKEY_SUFFIX = L"_REKEY";

// GPIO items.
inline constexpr std::wstring_view TestPins = L"TestPins";
inline constexpr std::wstring_view PROCESS_TYPE = L"PROCESS_TYPE";
inline constexpr std::wstring_view TESTDATA_EXTDATA = L"TESTDATA_EXTDATA";

}  // namespace zvbttool::scribbet::kw

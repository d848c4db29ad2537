// The script editor's session at scale, without a window: a definition of
// 600 items (none selected) in a DS folder; select the solution (read the
// definition, fill the instrument lists, rebuild the item lists), ADD 300
// items, SAVE the script. Goal: the whole session at most 1 s on the CI
// machine. It runs 7 times; the median and the slowest wall-clock time are
// printed with the processor time of the median run and the share of each step.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "bench/scribbet_definition.h"
#include "scribbet/editor_session.h"
#include "scribbet/ini_file.h"
#include "zvbttool/formats/msf_script.h"

namespace {

using namespace zvbttool::scribbet;
using scribbet_bench::cpu_ms;
namespace fs = std::filesystem;

constexpr int item_count = 600;
constexpr int added_count = 300;
constexpr int param_count = 8;
constexpr int runs = 7;
constexpr double goal_ms = 1000;


double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The session's window side: the panel gives the shown item back, boxes are
// counted, SAVE's question answers the script path.
class bench_view : public editor_view {
public:
    explicit bench_view(std::wstring script) : script(std::move(script)) {}
    void ShowItem(const param_handle& item) override { shown = item; }
    bool TakeItem(param_handle& item) override
    {
        item = shown;
        return true;
    }
    void ShowHelp(const text_list&) override {}
    void ShowBlank() override { shown = {}; }
    bool message(const std::wstring& text, editor_box) override
    {
        last_box = text;
        ++boxes;
        return true;
    }
    editor_answer ask_yes_no_cancel(const std::wstring& text) override
    {
        last_box = text;
        ++boxes;
        return editor_answer::cancel;
    }
    std::optional<std::wstring> open_file(const std::wstring&) override { return std::nullopt; }
    std::vector<std::wstring> open_files(const std::wstring&) override { return {}; }
    std::optional<std::wstring> save_file(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return script;
    }

    std::wstring script;
    param_handle shown;
    std::wstring last_box;
    int boxes = 0;
};

struct run_figure {
    double total = 0;
    double cpu = 0;
    std::array<double, 3> steps{};  // select, ADD, SAVE
};

bool run_session(const fs::path& ds, const fs::path& script, run_figure& figure)
{
    bench_view view(script.wstring());
    editor_session session(view);
    if (!session.OnInitDialog(ds) || session.solutions.entries.size() != 2)
        return false;
    const double cpu0 = cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    session.OnCbnSelchangeSolution(1);
    figure.steps[0] = since(t0);
    if (session.support_items.entries.size() != item_count)
        return false;
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < added_count; ++i) {
        // Every second item, from the far end of the list.
        session.OnLbnSelchangeSupportList(static_cast<int>(session.support_items.entries.size()) - 1 - i);
        session.OnBnClickedAdd();
    }
    figure.steps[1] = since(t1);
    if (session.mp_items.entries.size() != added_count)
        return false;
    session.product_name = L"BENCH";
    view.boxes = 0;
    const auto t2 = std::chrono::steady_clock::now();
    session.OnBnClickedSave();
    figure.steps[2] = since(t2);
    figure.total = since(t0);
    figure.cpu = cpu_ms() - cpu0;
    return view.boxes == 1 && view.last_box.starts_with(L"Save ");
}

}  // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / ("bench_editor_session_" + std::to_string(::getpid()));
    const fs::path ds = folder / "DS";
    fs::create_directories(ds);
    const fs::path file = ds / "BENCH.ini";
    std::ofstream(file, std::ios::binary) << scribbet_bench::definition_text(item_count, param_count, false);
    std::wstring error;
    if (!CIniFile::AddFileCheckSum(file.wstring(), error)) {
        std::fprintf(stderr, "sealing the definition failed\n");
        return 1;
    }
    const fs::path script = folder / "BENCH.msf";
    std::vector<run_figure> figures;
    for (int r = 0; r < runs; ++r) {
        run_figure figure;
        if (!run_session(ds, script, figure)) {
            std::fprintf(stderr, "the session failed in run %d\n", r + 1);
            return 1;
        }
        figures.push_back(figure);
    }
    std::sort(figures.begin(), figures.end(), [](const run_figure& a, const run_figure& b) { return a.total < b.total; });
    const run_figure& median = figures[runs / 2];

    zvbttool::msf_item_map items;
    zvbttool::msf_header_map header;
    zvbttool::msf_extdata_map blocks;
    std::wstring message;
    const bool proved = zvbttool::load_msf_script(script.wstring(), items, message, header, blocks)
                        && items.size() == added_count;
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("editor session, %d items x %d parameters: select solution, ADD %d, SAVE\n", item_count, param_count,
                added_count);
    std::printf("  median %.1f ms (select %.1f, ADD %.1f, SAVE %.1f), slowest %.1f ms, cpu %.1f ms (goal %.0f ms)\n",
                median.total, median.steps[0], median.steps[1], median.steps[2], figures.back().total, median.cpu,
                goal_ms);
    std::printf("  load average %.1f; script read back: %s\n", load[0], proved ? "yes" : "NO");
    fs::remove_all(folder);
    return proved ? 0 : 1;
}

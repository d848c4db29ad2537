#pragma once
// The reason of a failed run, kept for the plans that run whole DUTs: while a
// site_traces lives, the station's trace lines go into a list of each thread
// (its last lines_kept lines); a site thread is known by the first "[siteN]"
// tag it traces (every run's first step traces one). When a run fails, the
// plan prints its result, the site's row of the result log and the site's
// trace (failed_run_text), so the next failure under load is found at once.
// One keeper at a time; lines may come from any thread.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zvbttool/util/trace.h"

namespace zvbench {

class site_traces {
public:
    static constexpr std::size_t lines_kept = 600;

    site_traces() : previous(zvbttool::set_trace_printer(&keep_line)) {}
    ~site_traces()
    {
        zvbttool::set_trace_printer(previous);
        clear();
    }
    site_traces(const site_traces&) = delete;
    site_traces& operator=(const site_traces&) = delete;

    // Forgets every thread's lines: a new round of runs begins.
    void clear()
    {
        const std::lock_guard<std::mutex> guard(state().lock);
        state().threads.clear();
        ++state().generation;
    }

    // The lines of the thread that traced last as this site since the last clear.
    std::vector<std::string> of_site(int site) const
    {
        std::shared_ptr<thread_lines> found;
        {
            const std::lock_guard<std::mutex> guard(state().lock);
            for (const auto& [order, lines] : state().threads)
                if (lines->site == site)
                    found = lines;
        }
        if (!found)
            return {};
        const std::lock_guard<std::mutex> guard(found->lock);
        return {found->lines.begin(), found->lines.end()};
    }

private:
    struct thread_lines {
        std::mutex lock;
        int site = 0;   // 0 until the thread traced a "[siteN]" tag
        std::deque<std::string> lines;
    };
    struct shared_state {
        std::mutex lock;
        std::uint64_t generation = 0;
        std::uint64_t next_order = 0;
        std::map<std::uint64_t, std::shared_ptr<thread_lines>> threads;   // by first line
    };
    static shared_state& state()
    {
        static shared_state s;
        return s;
    }

    // The calling thread's list for the current round (one lock of the
    // shared state per thread and round; the lines' own lock is the thread's).
    static thread_lines& of_this_thread()
    {
        thread_local std::shared_ptr<thread_lines> mine;
        thread_local std::uint64_t made_in = ~0ull;
        const std::lock_guard<std::mutex> guard(state().lock);
        if (!mine || made_in != state().generation) {
            mine = std::make_shared<thread_lines>();
            made_in = state().generation;
            state().threads[state().next_order++] = mine;
        }
        return *mine;
    }

    static void keep_line(const char* format, ...) __attribute__((format(printf, 1, 2)))
    {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        thread_lines& mine = of_this_thread();
        const std::lock_guard<std::mutex> guard(mine.lock);
        if (mine.site == 0)
            if (const char* tag = std::strstr(text, "[site"); tag != nullptr)
                mine.site = std::atoi(tag + 5);
        mine.lines.emplace_back(text);
        if (mine.lines.size() > lines_kept)
            mine.lines.pop_front();
    }

    zvbttool::trace_printer previous;
};

// The last row of a result log whose SITEINFO column holds site, with the
// log's header: "header\nrow", or a text saying why there is none.
inline std::string site_log_row(const std::filesystem::path& log, int site)
{
    std::ifstream in(log, std::ios::binary);
    if (!in)
        return "no result log at " + log.string();
    const auto cells = [](const std::string& line) {
        std::vector<std::string> out(1);
        for (const char c : line) {
            if (c == ',')
                out.emplace_back();
            else if (c != '\r')
                out.back() += c;
        }
        return out;
    };
    std::string header;
    std::string row;
    std::size_t site_column = std::string::npos;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> fields = cells(line);
        const auto at = std::find(fields.begin(), fields.end(), "SITEINFO");
        if (at != fields.end()) {
            header = line;
            site_column = static_cast<std::size_t>(at - fields.begin());
            continue;
        }
        if (site_column < fields.size() && fields[site_column] == std::to_string(site))
            row = line;
    }
    if (row.empty())
        return "no row of site " + std::to_string(site) + " in " + log.string();
    return header + "\n" + row;
}

// One failed run's reason as the plans print it: the result, the site's log
// row and its trace.
inline std::string failed_run_text(int site, const std::string& result, const std::string& log_row,
                                   const std::vector<std::string>& trace)
{
    std::string text = "site " + std::to_string(site) + " FAILED: " + result + "\n  its log row:\n" + log_row +
                       "\n  its trace (the last " + std::to_string(trace.size()) + " lines):\n";
    for (const std::string& line : trace)
        text += "    " + line + "\n";
    return text;
}

}  // namespace zvbench

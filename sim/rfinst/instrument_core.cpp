/*
 * Cuts incoming text into newline-terminated commands, has the model answer each, and applies at
 * most one queued fault to each reply. receive() holds the lock for the whole call, and answer()
 * counts on that instead of locking itself. An unfinished line waits in partial for the next call.
 * Once a silence fault has fired, commands still reach the log and the model, but replies are
 * withheld until clear_faults().
 */
#include "sim/rfinst/instrument_core.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <boost/thread/lock_guard.hpp>

namespace zvsim::rfinst {

namespace {

bool starts_with_nocase(const std::string& text, const std::string& prefix)
{
    if (prefix.size() > text.size()) {
        return false;
    }
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        // toupper is undefined for negative values, which a plain char above 0x7F can have, hence
        // the casts.
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
}

}  // namespace

instrument_core::instrument_core(instrument_model& m) : model(m) {}

std::vector<delivery> instrument_core::receive(const std::string& bytes)
{
    boost::lock_guard<boost::mutex> hold(lock);
    std::vector<delivery> out;
    partial += bytes;
    for (;;) {
        const auto end = partial.find('\n');
        if (end == std::string::npos) {
            break;
        }
        // With "A?\r\nB" in partial, "A?" is answered and "B" stays for later bytes to complete.
        std::string line = partial.substr(0, end);
        partial.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        auto answered = answer(line);
        out.insert(out.end(), answered.begin(), answered.end());
    }
    return out;
}

std::vector<delivery> instrument_core::answer(const std::string& command)
{
    commands.push_back(command);
    // The model is asked before a fault is chosen, so it sees even the commands whose reply is
    // then lost.
    std::vector<std::string> lines = model.answer(command);

    std::optional<reply_fault> fault;
    // The first matching fault with no skips left fires and is removed, so it acts once. Matching
    // faults passed on the way each use up one skip: with skip at 2, two matching commands go by
    // and the third is hit. Faults queued behind the one that fires are not counted down.
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!starts_with_nocase(command, it->command_prefix)) {
            continue;
        }
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        fault = *it;
        faults.erase(it);
        break;
    }
    if (fault && fault->kind == fault_kind::silence) {
        silent = true;
    }
    if (silent) {
        return {};
    }
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    if (!fault) {
        if (text.empty()) {
            return {};
        }
        return {delivery{text, 0, false}};
    }
    switch (fault->kind) {
    case fault_kind::delay:
        return {delivery{text, fault->delay_ms, false}};
    case fault_kind::split: {
        const std::size_t half = text.size() / 2;
        // "12.50\n" goes out as "12." at once and "50\n" with the delay.
        return {delivery{text.substr(0, half), 0, false}, delivery{text.substr(half), fault->delay_ms, false}};
    }
    case fault_kind::drop:
        return {};
    case fault_kind::no_lf:
        // Only the final newline goes; those between the lines of a longer reply stay.
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return {delivery{text, 0, false}};
    case fault_kind::stale_ahead:
        return {delivery{fault->text + "\n" + text, 0, false}};
    case fault_kind::close:
        return {delivery{{}, 0, true}};
    case fault_kind::silence:
        break;
    }
    return {};
}

void instrument_core::add_fault(const reply_fault& fault)
{
    boost::lock_guard<boost::mutex> hold(lock);
    faults.push_back(fault);
}

void instrument_core::clear_faults()
{
    boost::lock_guard<boost::mutex> hold(lock);
    faults.clear();
    silent = false;
}

std::vector<std::string> instrument_core::log() const
{
    boost::lock_guard<boost::mutex> hold(lock);
    return {commands.begin(), commands.end()};
}

void instrument_core::clear_log()
{
    boost::lock_guard<boost::mutex> hold(lock);
    commands.clear();
}

std::size_t instrument_core::command_count() const
{
    boost::lock_guard<boost::mutex> hold(lock);
    return commands.size();
}

void instrument_core::reset_input()
{
    // Drops a half-received command, which would otherwise become the start of the next one.
    boost::lock_guard<boost::mutex> hold(lock);
    partial.clear();
}

}  // namespace zvsim::rfinst

#pragma once
// A program that closes on a signal may have no one at its window, and
// whoever sent the signal (a service manager, a terminal) waits for its
// end: while an unattended_scope lives no modal box or dialog waits for a
// click. Every modal dialog up as the scope begins is rejected, as its
// Cancel or close box would, and so is every one shown while it lives, as
// soon as its own event loop runs: each nested event loop ends, and the code
// that showed the dialog goes on with its cancel. A message box so ended
// answers as one closed without a button, and message_box gives its text
// to the scope's say (the program's terminal), as no one may have read it
// (prompt.h).
//
// Window thread only, with the QApplication.

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace zvbttool::ui {

class unattended_scope {
public:
    explicit unattended_scope(std::function<void(const std::wstring& text)> say);
    ~unattended_scope();
    unattended_scope(const unattended_scope&) = delete;
    unattended_scope& operator=(const unattended_scope&) = delete;

    void say(const std::wstring& text) const;

private:
    std::function<void(const std::wstring& text)> say_;
    // The application's event filter that rejects each modal dialog shown.
    std::unique_ptr<QObject> rejecter_;
    unattended_scope* outer_;
};

// Whether an unattended_scope lives: no box or dialog waits for a click.
[[nodiscard]] bool unattended() noexcept;

// Gives text to the say of the scope that lives (nothing when none lives).
void say_unattended(const std::wstring& text);

}  // namespace zvbttool::ui

/*
 * Key events update the Ctrl flag and the typed text, then end in check, which alone decides on a
 * match. Text is not trimmed to its latest letters, so a wrong order lasts until Ctrl is released.
 */
#include "zvbttool/util/key_code_watcher.h"

#include <cctype>

#include <openssl/crypto.h>

namespace zvbttool {

bool key_code_watcher::key_down(key pressed, char letter)
{
    switch (pressed) {
    case key::ctrl:
        ctrl_ = true;
        break;
    case key::letter: {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        // Letters outside the code are ignored: for a code ABC, typing AXBC still matches.
        if (code_.find(upper) != std::string::npos)
            typed_ += upper;
        break;
    }
    case key::minus:
        typed_ += '-';
        break;
    case key::other:
        break;
    }
    return check();
}

bool key_code_watcher::key_up(key released)
{
    if (released == key::ctrl) {
        ctrl_ = false;
        typed_.clear();
    }
    return check();
}

bool key_code_watcher::check()
{
    if (!ctrl_ || code_.empty() || typed_.size() != code_.size())
        return false;
    if (CRYPTO_memcmp(typed_.data(), code_.data(), code_.size()) != 0)
        return false;
    if (then_ == after_match::release_ctrl)
        ctrl_ = false;
    typed_.clear();
    return true;
}

}  // namespace zvbttool

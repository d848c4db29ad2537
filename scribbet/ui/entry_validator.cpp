#include "scribbet/ui/entry_validator.h"

namespace scribbet_ui {

using zvbttool::scribbet::param_entry;

entry_validator::entry_validator(param_entry entry, QObject* parent) : QValidator(parent), entry_(entry) {}

QValidator::State entry_validator::validate(QString& input, int&) const
{
    for (const QChar c : input) {
        if (c == u';' || c == u'"' || c == u'\r' || c == u'\n')
            return Invalid;
        if (entry_ == param_entry::digits && !(c >= u'0' && c <= u'9'))
            return Invalid;
    }
    if (entry_ == param_entry::upper)
        input = input.toUpper();
    return Acceptable;
}

}  // namespace scribbet_ui

// The meta-object code of entry_validator.h, compiled with the code it belongs to.
#include "moc_entry_validator.cpp"

#pragma once
// What a parameter edit accepts as it is typed: never ";", a double quote, CR
// or LF (a script line cannot hold them); digits only for UInt; Hex32/Hex64
// letters turned to upper case.

#include <QValidator>

#include "scribbet/param_page.h"

namespace scribbet_ui {

class entry_validator : public QValidator {
    Q_OBJECT

public:
    entry_validator(zvbttool::scribbet::param_entry entry, QObject* parent);
    State validate(QString& input, int& position) const override;

private:
    zvbttool::scribbet::param_entry entry_;
};

}  // namespace scribbet_ui

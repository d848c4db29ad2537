#pragma once
// The station's small dialogs end in one row: OK (the default button, its id
// given) and Cancel (id 2) at the right, wired to accept and reject.

class QDialog;
class QHBoxLayout;

namespace zvbttool::benchrun {

QHBoxLayout* ok_cancel_row(QDialog* dialog, int ok_id = 1);

}  // namespace zvbttool::benchrun

// The side panels' behaviour beyond switching (camera registers, lens moves and
// autofocus runs, the QC workflow, slide and soak test). Until they are built
// the hooks the window calls do nothing.
#include "LensbenchDlg.h"

void LensbenchDlg::on_RADIOBUTTON_EXPOSURE_clicked() {}

void LensbenchDlg::slotMouseDoubleClicked(int, int) {}

void LensbenchDlg::enterQcPanel() {}

void LensbenchDlg::leaveQcPanel() {}

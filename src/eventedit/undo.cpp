#include "eventedit/undo.h"

#include "eventedit/listview.h"
#include "eventedit/state.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "store/history.h"

namespace {

// After an undo or a redo: the cursor on the event the step changed, on row 4.
void show_step(uint32_t c) {
    EdState& ed = ed_state();
    ed.mark.mode = 0; // the marked range is not part of the history: cells it named may be gone
    if (c == 0) c = ed_first_event();
    if (c == 0) return;
    ed.cur = c;
    ed.row = ED_FIRST_ROW;
    ed_ev_redraw(c);
}

} // namespace

void ed_ev_undo() {
    uint32_t c = 0;
    const int r = hist_el_undo(&c, &ed_state().list_gen); // back at the list's number of then
    if (r == HIST_DONE) show_step(c);
    if (r == HIST_NONE) msg_row(2, "Nothing to undo");
    if (r == HIST_NO_MEMORY) msg_until_key("Not enough memory to undo");
}

void ed_ev_redo() {
    uint32_t c = 0;
    const int r = hist_el_redo(&c, &ed_state().list_gen); // back at the list's number of then
    if (r == HIST_DONE) show_step(c);
    if (r == HIST_NONE) msg_row(2, "Nothing to redo");
    if (r == HIST_NO_MEMORY) msg_until_key("Not enough memory to redo");
}

int ed_ev_step_begin(uint32_t first, uint32_t count) {
    if (hist_el_begin(first, count, ed_state().list_gen)) return 1;
    msg_until_key("Not enough memory to keep this change for undo: it was not made");
    return 0;
}

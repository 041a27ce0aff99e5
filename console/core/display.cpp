// The drawing kit's way to the screen.
#include "console/display.h"

#include "core/backend.h"

namespace console {

void display_open() { core::backend().display_open(); }
void display_attach(const u16* frame) { core::backend().display_attach(frame); }
void display_present(const u16* frame) { core::backend().present(frame); }

}  // namespace console

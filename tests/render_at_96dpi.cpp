// Linked into every Qt Test program: the screens built in-process render at 96 dpi, as the
// programs render them (kpics::renderAt96Dpi), before main creates the QApplication.
#include "Pictures.h"

namespace {
const bool rendersAt96Dpi = (kpics::renderAt96Dpi(), true);
}  // namespace

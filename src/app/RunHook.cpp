// The Run action's handler. The run driver replaces this unit with the real
// run; until then Run is enabled by its rule and does nothing.

#include "app/MainUnit.h"

void TFormMain::FileRunExecute()
{
}

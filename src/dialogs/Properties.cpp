#include "dialogs/Properties.h"

// The dialog itself is still to come; until then nothing opens and nothing
// changes.
bool EditScriptProperties(TFTPset*, bool)
{
    return false;
}

#pragma once

class TFTPset;

// Runs the script properties dialog on script; allowChange false shows it for
// viewing only. True exactly when the user confirmed a change, which has then
// been written into script.
bool EditScriptProperties(TFTPset* script, bool allowChange);

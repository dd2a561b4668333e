#pragma once

#include <QString>
#include <QStringList>

// The base folders of the XDG rules, read afresh from the environment on each
// call. A variable that is unset, empty or not an absolute path is ignored in
// favour of its default; in a list, each entry that is not absolute is
// dropped, and a list left empty is the default.

// $XDG_CONFIG_HOME, default ~/.config.
QString XdgConfigHome();
// $XDG_CONFIG_DIRS, default /etc/xdg.
QStringList XdgConfigDirs();
// $XDG_DATA_HOME, default ~/.local/share.
QString XdgDataHome();
// $XDG_DATA_DIRS, default /usr/local/share and /usr/share.
QStringList XdgDataDirs();
// $XDG_STATE_HOME, default ~/.local/state.
QString XdgStateHome();

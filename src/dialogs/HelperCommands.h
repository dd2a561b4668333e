#pragma once

#include <QList>
#include <QString>
#include <optional>

// Ready-made command lines that the user keeps in the registry store, in the
// current user's key HelperCommandsKey: each text value is one command, its
// name the caption.

struct THelperCommand {
    QString Caption;
    QString Text;
};

inline constexpr char HelperCommandsKey[] = "Software\\Tallowby Utilities Pty Ltd\\vellomat\\HelperCommands";

// The key's text values in the order the store lists them; values of another
// type are skipped. Nothing when the key does not exist; the key is never
// created.
std::optional<QList<THelperCommand>> ReadHelperCommands();

/*
 * Turns a bool into a "1" or "0" flag string, and reads any flag other than exactly "0" as set.
 */
#include "script/IgnoreFlag.h"

namespace {

const QString kFlagSet = QStringLiteral("1");
const QString kFlagClear = QStringLiteral("0");

} // namespace

QString IgnoreFlag(bool set)
{
    return set ? kFlagSet : kFlagClear;
}

bool IgnoreFlagIsSet(const QString& flag)
{
    return flag != kFlagClear;
}

QString SharedIgnoreFlag(const QString& flag)
{
    // A "1" or "0" comes back as the shared constant; any other text is returned as given.
    return flag == kFlagSet ? kFlagSet : flag == kFlagClear ? kFlagClear : flag;
}

#include "dialogs/HelperCommands.h"

#include "platform/Registry.h"

std::optional<QList<THelperCommand>> ReadHelperCommands()
{
    TRegistry registry;
    // Only read here, so a store the user cannot write still offers them.
    if (!registry.OpenKeyReadOnly(QLatin1String(HelperCommandsKey)))
        return std::nullopt;
    QList<THelperCommand> commands;
    for (const QString& name : registry.GetValueNames()) {
        try {
            commands.append({name, registry.ReadString(name)});
        } catch (const ERegistryException&) {
            // A number or binary value is no command line.
        }
    }
    return commands;
}

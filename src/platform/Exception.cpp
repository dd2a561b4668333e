/*
 * Keeps the message both as given and as UTF-8 bytes for what().
 */
#include "platform/Exception.h"

Exception::Exception(const QString& message)
    : FMessage(message), FUtf8(message.toUtf8())
{
}

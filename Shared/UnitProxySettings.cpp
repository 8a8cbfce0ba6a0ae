/*
 * Puts proxy parameters back to unused, with port 80 and empty texts, or copies all six from
 * another object.
 */
#include "Shared/UnitProxySettings.h"

void TProxySettings::Reset()
{
    NeedsAuthentication = false;
    UsesProxy = false;
    Port = 80;
    Server.clear();
    UserName.clear();
    Password.clear();
}

void TProxySettings::Assign(const TProxySettings* source)
{
    // A null source leaves the current values standing; it does not reset them.
    if (!source || source == this)
        return;
    NeedsAuthentication = source->NeedsAuthentication;
    UsesProxy = source->UsesProxy;
    Port = source->Port;
    Server = source->Server;
    UserName = source->UserName;
    Password = source->Password;
}

// Whether a server's logins keep a password in the keychain: its own or its
// jump host's.
#pragma once

#include "model/Server.h"

inline bool usesPasswords(const Server& server)
{
    return server.authMethod.isPassword() || (server.jumpHost && server.jumpHost->authMethod.isPassword());
}

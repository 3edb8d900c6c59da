#include "daemon/DalvernService.h"

#include "ssh/SSHService.h"

DalvernService& DalvernService::shared()
{
    static DalvernService instance(SSHService::shared());
    return instance;
}

DalvernService::DalvernService(SSHService& ssh) : ssh(ssh) {}

#include "host.h"

bool sdlDisplayAvailable()
{
    return false;
}

std::unique_ptr<Host> makeSdlHost(const HostOptions&, std::string& error)
{
    error = "the desktop host is not built yet";
    return nullptr;
}

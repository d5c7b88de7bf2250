// The network client's library logger (NetClientLog), for protocol code that
// logs without throwing the client's exceptions. It lives with that exception
// family, which reports through it.
#pragma once

#include "client/errors/ClientException.h"

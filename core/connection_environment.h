// What libpq's environment says for every connection the program opens:
// aukcionas-admin check sets it the same way, so that it connects as the
// program does.
#pragma once

namespace core {

// Asks for the client encoding kClientEncoding whatever the environment
// says, and bounds the connection attempt unless PGCONNECT_TIMEOUT or a
// service names a bound of its own.
void prepareConnectionEnvironment();

}  // namespace core

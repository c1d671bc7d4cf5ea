// The names that the program and its administration tool both depend on:
// the login role, the schema of the tables, and the client encoding every
// connection asks for.
#pragma once

namespace core {

// The login role, fixed; the same word names the schema of the tables.
constexpr const char* kLoginUser = "zekt4521";
constexpr const char* kSchema = kLoginUser;

// How each program names its sessions to the server (application_name),
// unless the operator's PGAPPNAME or a service names them.
constexpr const char* kProgramName = "aukcionas";
constexpr const char* kAdminName = "aukcionas-admin";

// Every text the program prints or sends is UTF-8, whatever the database's
// encoding.
constexpr const char* kClientEncoding = "UTF8";

}  // namespace core

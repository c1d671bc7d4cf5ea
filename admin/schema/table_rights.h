// The four tables and what the seven operations do with each: every right
// the login role needs, with the columns each statement names under it. A
// right on those columns serves as well as the right on the whole table,
// as the server itself decides it.
#pragma once

#include <strings.h>

#include <string>

namespace admin {

struct RightNeed {
    const char* privilege;  // null: no more rights for the table
    const char* columns;    // as an SQL array; null: a right of the table only (DELETE)
};

struct TableNeed {
    const char* name;
    RightNeed rights[4];
};

inline constexpr TableNeed kTables[] = {
    {"Aukcionas", {{"SELECT", "{aukciono_id,pavadinimas}"}, {"UPDATE", "{pavadinimas}"}}},
    {"Daiktas",
     {{"SELECT", "{daikto_id,pavadinimas,kaina,yra_parduotas}"},
      {"INSERT", "{aukciono_id,pavadinimas,kaina}"},
      {"UPDATE", "{yra_parduotas}"},
      {"DELETE", nullptr}}},
    {"Dalyvis", {{"SELECT", "{dalyvio_id,vardas,pavarde}"}, {"INSERT", "{vardas,pavarde}"}}},
    {"Kainos_siulymai",
     {{"SELECT", "{dalyvio_id,daikto_id,suma}"},
      {"INSERT", "{dalyvio_id,daikto_id,suma,yra_laimetojas}"},
      {"DELETE", nullptr}}},
};

// The program's name of a table ("Daiktas"), or the catalog's for a table
// the program does not know.
inline std::string tableName(const std::string& relname) {
    for (const TableNeed& table : kTables)
        if (strcasecmp(table.name, relname.c_str()) == 0) return table.name;
    return relname;
}

}  // namespace admin

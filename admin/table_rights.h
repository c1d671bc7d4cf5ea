// The four tables and what the seven operations do with each: the rights
// that the login role needs on them, and the columns they name.
#pragma once

namespace admin {

struct TableNeed {
    const char* name;
    const char* rights[4];  // ends early with a null
    const char* columns;    // the columns the statements name, as an SQL array
};

inline constexpr TableNeed kTables[] = {
    {"Aukcionas", {"SELECT", "UPDATE", nullptr, nullptr}, "{Aukciono_id,Pavadinimas}"},
    {"Daiktas",
     {"SELECT", "INSERT", "UPDATE", "DELETE"},
     "{Daikto_id,Aukciono_id,Pavadinimas,Kaina,Yra_parduotas}"},
    {"Dalyvis", {"SELECT", "INSERT", nullptr, nullptr}, "{Dalyvio_id,Vardas,Pavarde}"},
    {"Kainos_siulymai",
     {"SELECT", "INSERT", "DELETE", nullptr},
     "{Dalyvio_id,Daikto_id,Suma,Yra_laimetojas}"},
};

}  // namespace admin

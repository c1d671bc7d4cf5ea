// Connection, transactions and status, over libecpg's entry points.
#include "db/connection.h"

#include <cstdlib>

#include "db/lost_link.h"

#include <ecpgerrno.h>
#include <ecpglib.h>
#include <sqlca.h>

namespace db {

void connect(const char* target, const char* password) {
    // Every text the program prints or sends is UTF-8, whatever the
    // database's encoding: libpq asks the server for it at start-up, and
    // every other libpq setting still comes from the environment.
    setenv("PGCLIENTENCODING", "UTF8", 1);
    boundConnectionAttempt();
    ECPGconnect(__LINE__, 0, target, kLoginUser, password, nullptr, 0);
    if (sqlcode() == 0) boundWaitsOnLostLink();
}

void disconnect() { ECPGdisconnect(__LINE__, "CURRENT"); }

void commit() {
    // The server answers a commit of an aborted transaction by rolling it
    // back, and the runtime then reports success; the transaction state that
    // libpq keeps locally tells the two apart without a round trip.
    bool aborted = ECPGtransactionStatus(nullptr) == PQTRANS_INERROR;
    ECPGtrans(__LINE__, nullptr, "commit");
    sqlca_t* status = ECPGget_sqlca();
    if (aborted && status != nullptr && status->sqlcode == 0) status->sqlcode = ECPG_TRANS;
}

void rollback() { ECPGtrans(__LINE__, nullptr, "rollback"); }

void rollbackIfAborted() {
    if (ECPGtransactionStatus(nullptr) == PQTRANS_INERROR) rollback();
}

long sqlcode() {
    const sqlca_t* status = ECPGget_sqlca();
    return status != nullptr ? status->sqlcode : ECPG_OUT_OF_MEMORY;
}

}  // namespace db

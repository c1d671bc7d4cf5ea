// Connection, transactions and status, over libecpg's entry points.
#include "db/connection.h"

#include "core/connection_environment.h"
#include "core/names.h"
#include "db/lost_link.h"

#include <stdlib.h>

#include <ecpgerrno.h>
#include <ecpglib.h>
#include <sqlca.h>

namespace db {

long connect(const char* target, const char* password) {
    // Every other libpq setting still comes from the environment.
    core::prepareConnectionEnvironment(core::parseTarget(target), core::kProgramName);
    ECPGconnect(__LINE__, 0, target, core::kLoginUser, password, nullptr, 0);
    const long code = sqlcode();
    if (code == 0) boundWaitsOnLostLink();
    return code;
}

void disconnect() { ECPGdisconnect(__LINE__, "CURRENT"); }

long commit() {
    // The server answers a commit of an aborted transaction by rolling it
    // back, and the runtime then reports success; the transaction state that
    // libpq keeps locally tells the two apart without a round trip.
    bool aborted = ECPGtransactionStatus(nullptr) == PQTRANS_INERROR;
    boundStatementWait();
    ECPGtrans(__LINE__, nullptr, "commit");
    endStatementWait();
    sqlca_t* status = ECPGget_sqlca();
    if (aborted && status != nullptr && status->sqlcode == 0) status->sqlcode = ECPG_TRANS;
    return sqlcode();
}

long rollback() {
    boundStatementWait();
    ECPGtrans(__LINE__, nullptr, "rollback");
    endStatementWait();
    return sqlcode();
}

void rollbackIfAborted() {
    if (ECPGtransactionStatus(nullptr) == PQTRANS_INERROR) rollback();
}

long sqlcode() {
    const sqlca_t* status = ECPGget_sqlca();
    return status != nullptr ? status->sqlcode : ECPG_OUT_OF_MEMORY;
}

}  // namespace db

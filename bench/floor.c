/* The floor for a listing that fetches one row per statement: the same
 * declare, fetch and close statements as the program's item listing, sent
 * with plain libpq, each row written with one formatted write. Connection
 * settings come from libpq's environment (PGHOST, PGPORT, PGUSER,
 * PGPASSWORD, PGDATABASE). */
#include <libpq-fe.h>
#include <stdio.h>
#include <stdlib.h>

static PGresult* run(PGconn* conn, const char* text, ExecStatusType expected) {
    PGresult* result = PQexec(conn, text);
    if (PQresultStatus(result) != expected) {
        fprintf(stderr, "%s: %s", text, PQerrorMessage(conn));
        exit(1);
    }
    return result;
}

int main(void) {
    PGconn* conn = PQconnectdb("");
    if (PQstatus(conn) != CONNECTION_OK) {
        fprintf(stderr, "%s", PQerrorMessage(conn));
        return 1;
    }
    PQclear(run(conn, "begin transaction", PGRES_COMMAND_OK));
    PQclear(run(conn,
                "declare c_items cursor for select Daikto_id , Pavadinimas from zekt4521 . Daiktas",
                PGRES_COMMAND_OK));
    printf("%-15s %-30s\n", "Daikto ID", "Pavadinimas");
    puts("=======================================");
    for (;;) {
        PGresult* row = run(conn, "fetch c_items", PGRES_TUPLES_OK);
        if (PQntuples(row) == 0) {
            PQclear(row);
            break;
        }
        printf("%-15d %-30s\n", atoi(PQgetvalue(row, 0, 0)), PQgetvalue(row, 0, 1));
        PQclear(row);
    }
    PQclear(run(conn, "close c_items", PGRES_COMMAND_OK));
    PQclear(run(conn, "rollback", PGRES_COMMAND_OK));
    PQfinish(conn);
    return 0;
}

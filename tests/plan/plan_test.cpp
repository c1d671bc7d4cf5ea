// The participant search, bid entry's listing of unsold items, item
// removal's deletion of the item's bids and the bid report use their
// indexes once the tables are large, so that none reads a whole table.
//
// The statements explained are the program's own: the program runs its
// dialogue against the test database, and each text comes from the server's
// log exactly as the server received it, with the parameters it was given.
// They are then explained in a database of this test's own, made from
// sql/schema.sql and loaded with enough rows (and statistics) that reading a
// whole table costs more than the index; it is dropped at the end, so the
// other tests never see those rows.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/database.h"
#include "tests/support/environment.h"
#include "tests/support/program.h"

namespace {

using namespace testing_support;

const char* const kPlanDatabase = "aukcionas_plan";
const int kRows = 100000;  // participants, and items of which the newest 1% are unsold
const int kUnsold = kRows / 100;

const char* const kNameIndex = "dalyvis_upper_pavarde_vardas";
const char* const kUnsoldIndex = "daiktas_neparduoti";
const char* const kBidsOfItemIndex = "kainos_siulymai_daikto_id";
const char* const kBidsOfParticipantIndex = "kainos_siulymai_dalyvio_id";

// A statement of the program as the server logged it: its text, and the
// values of its parameters when it had any.
struct LoggedStatement {
    std::string text;
    std::vector<std::string> parameters;
};

// "$1 = 'a', $2 = 'it''s'" -> {"a", "it's"}.
std::vector<std::string> parseParameters(const std::string& detail) {
    std::vector<std::string> values;
    std::size_t at = 0;
    while ((at = detail.find(" = '", at)) != std::string::npos) {
        at += 4;
        std::string value;
        while (at < detail.size()) {
            if (detail[at] == '\'' && at + 1 < detail.size() && detail[at + 1] == '\'') {
                value += '\'';
                at += 2;
            } else if (detail[at] == '\'') {
                ++at;
                break;
            } else {
                value += detail[at++];
            }
        }
        values.push_back(value);
    }
    return values;
}

// The statements that the program's login sent since the mark, in order.
std::vector<LoggedStatement> loggedStatements(LogMark mark) {
    const std::string kSimple = "/zekt4521/LOG:  statement: ";
    const std::string kExecuted = "/zekt4521/LOG:  execute <unnamed>: ";
    const std::string kParameters = "/zekt4521/DETAIL:  parameters: ";
    std::vector<LoggedStatement> statements;
    std::istringstream lines(serverLogSince(mark));
    std::string line;
    bool lastWasExecuted = false;
    while (std::getline(lines, line)) {
        std::size_t at;
        if ((at = line.find(kSimple)) != std::string::npos) {
            statements.push_back({line.substr(at + kSimple.size()), {}});
            lastWasExecuted = false;
        } else if ((at = line.find(kExecuted)) != std::string::npos) {
            statements.push_back({line.substr(at + kExecuted.size()), {}});
            lastWasExecuted = true;
        } else if ((at = line.find(kParameters)) != std::string::npos && lastWasExecuted) {
            statements.back().parameters = parseParameters(line.substr(at + kParameters.size()));
            lastWasExecuted = false;
        }
    }
    return statements;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

PGconn* connectTo(const std::string& database) {
    std::string info = "host='" + testSocket() + "' port=" + testPort() +
                       " user=postgres dbname='" + database +
                       "' options='-c client_min_messages=warning'";
    PGconn* conn = PQconnectdb(info.c_str());
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    return conn;
}

// Runs SQL on the connection; the rows of its last result, one per line.
std::string run(PGconn* conn, const std::string& statements) {
    PGresult* result = PQexec(conn, statements.c_str());
    ExecStatusType status = PQresultStatus(result);
    std::string text;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        ADD_FAILURE() << PQerrorMessage(conn) << "\n" << statements;
    } else {
        for (int r = 0; r < PQntuples(result); ++r)
            text += std::string(PQgetvalue(result, r, 0)) + "\n";
    }
    PQclear(result);
    return text;
}

std::string literal(PGconn* conn, const std::string& value) {
    char* quoted = PQescapeLiteral(conn, value.data(), value.size());
    std::string text = quoted;
    PQfreemem(quoted);
    return text;
}

// Whether the plan reads through the named index, in any of the ways an
// index is read.
bool readsIndex(const std::string& plan, const std::string& index) {
    return plan.find("Index Scan using " + index + " on") != std::string::npos ||
           plan.find("Index Only Scan using " + index + " on") != std::string::npos ||
           plan.find("Bitmap Index Scan on " + index) != std::string::npos;
}

// The number in letters a-j, digit by digit, as the load names participants.
std::string letters(int number) {
    std::string text = std::to_string(number);
    for (char& c : text) c = static_cast<char>('a' + (c - '0'));
    return text;
}

class StatementPlans : public ::testing::Test {
protected:
    static PGconn* plan;

    static void SetUpTestSuite() {
        PGconn* admin = connectTo("postgres");
        run(admin, std::string("DROP DATABASE IF EXISTS ") + kPlanDatabase + " WITH (FORCE)");
        run(admin, std::string("CREATE DATABASE ") + kPlanDatabase + " OWNER zekt4521");
        PQfinish(admin);
        plan = connectTo(kPlanDatabase);
        // The tables as the schema file makes them, by the role that owns them.
        run(plan, "SET ROLE zekt4521;\n" + readFile(AUCTION_SCHEMA_FILE) + "\nRESET ROLE;");
        const std::string rows = std::to_string(kRows);
        run(plan,
            "INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Vilniaus senienos');"
            "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde)"
            "  SELECT 'Jonas' || translate(g::text, '0123456789', 'abcdefghij'),"
            "         'Petraitis' || translate(g::text, '0123456789', 'abcdefghij')"
            "  FROM generate_series(1, " +
                rows +
                ") g;"
                "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina, Yra_parduotas)"
                "  SELECT 1, 'Daiktas ' || g, g, g <= " +
                rows + " - " + std::to_string(kUnsold) + "  FROM generate_series(1, " + rows +
                ") g;"
                // Two bids for every item, by two participants.
                "INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas)"
                "  SELECT 1 + (g + b) % " +
                rows +
                ", g, g + b, false"
                "  FROM generate_series(1, " +
                rows + ") g, generate_series(0, 1) b;");
        run(plan, "VACUUM ANALYZE zekt4521.Dalyvis");
        run(plan, "VACUUM ANALYZE zekt4521.Daiktas");
        run(plan, "VACUUM ANALYZE zekt4521.Kainos_siulymai");
    }

    static void TearDownTestSuite() {
        PQfinish(plan);
        plan = nullptr;
        PGconn* admin = connectTo("postgres");
        run(admin, std::string("DROP DATABASE IF EXISTS ") + kPlanDatabase + " WITH (FORCE)");
        PQfinish(admin);
    }

    void SetUp() override { resetDatabase(); }

    // The participant search as the program sent it for the typed names.
    static LoggedStatement programSearch(const std::string& first, const std::string& surname) {
        LogMark mark = markServerLog();
        ProgramRun program = runProgram("6\n" + first + "\n" + surname + "\n");
        EXPECT_EQ(program.status, 0);
        std::vector<LoggedStatement> withParameters;
        for (const LoggedStatement& s : loggedStatements(mark)) {
            if (!s.parameters.empty()) withParameters.push_back(s);
        }
        EXPECT_EQ(withParameters.size(), 1u);
        if (withParameters.empty()) return {};
        EXPECT_EQ(withParameters[0].parameters, (std::vector<std::string>{first, surname}));
        return withParameters[0];
    }

    // The cursor that bid entry declares for its listing, up to the item prompt.
    static std::string programUnsoldListing() {
        LogMark mark = markServerLog();
        ProgramRun program = runProgram("1\n");
        EXPECT_EQ(program.status, 0);
        std::vector<std::string> declared;
        for (const LoggedStatement& s : loggedStatements(mark)) {
            if (s.text.rfind("declare ", 0) == 0) declared.push_back(s.text);
        }
        EXPECT_EQ(declared.size(), 1u);
        return declared.empty() ? "" : declared[0];
    }

    // The deletion of the item's bids that item removal sent for the typed
    // ID, on a test database where that item has a bid.
    static LoggedStatement programBidDeletion(int itemId) {
        const std::string id = std::to_string(itemId);
        sql("INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Vilniaus senienos');"
            "INSERT INTO zekt4521.Daiktas (Daikto_id, Aukciono_id, Pavadinimas, Kaina)"
            "  OVERRIDING SYSTEM VALUE VALUES (" +
            id +
            ", 1, 'Vaza', 10);"
            "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('Ona', 'Onaite');"
            "INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas)"
            "  VALUES (1, " +
            id + ", 20, false);");
        LogMark mark = markServerLog();
        ProgramRun program = runProgram("4\n" + id + "\n");
        EXPECT_EQ(program.status, 0);
        std::vector<LoggedStatement> deletions;
        for (const LoggedStatement& s : loggedStatements(mark)) {
            if (s.text.find("delete from zekt4521 . Kainos_siulymai") == 0) deletions.push_back(s);
        }
        EXPECT_EQ(deletions.size(), 1u);
        if (deletions.empty()) return {};
        EXPECT_EQ(deletions[0].parameters, (std::vector<std::string>{id}));
        return deletions[0];
    }

    // The cursor that the bid report declares for the typed participant ID,
    // with the ID as its parameter.
    static LoggedStatement programBidReport(int participantId) {
        const std::string id = std::to_string(participantId);
        LogMark mark = markServerLog();
        ProgramRun program = runProgram("7\n" + id + "\n");
        EXPECT_EQ(program.status, 0);
        std::vector<LoggedStatement> declared;
        for (const LoggedStatement& s : loggedStatements(mark)) {
            if (s.text.rfind("declare ", 0) == 0) declared.push_back(s);
        }
        EXPECT_EQ(declared.size(), 1u);
        if (declared.empty()) return {};
        EXPECT_EQ(declared[0].parameters, (std::vector<std::string>{id}));
        return declared[0];
    }

    // The executed plan of the search, with the logged values as its parameters.
    static std::string searchPlan(const LoggedStatement& search) {
        std::string arguments;
        for (const std::string& value : search.parameters) {
            arguments += (arguments.empty() ? "" : ", ") + literal(plan, value);
        }
        std::string text = run(plan, "PREPARE search AS " + search.text +
                                         ";"
                                         "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) "
                                         "EXECUTE search (" +
                                         arguments + ");");
        run(plan, "DEALLOCATE search");
        return text;
    }

    // The executed plan of the cursor's query, declared as the program declares it.
    static std::string cursorPlan(const std::string& declare) {
        run(plan, "BEGIN");
        std::string text =
            run(plan, "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) " + declare);
        run(plan, "ROLLBACK");
        return text;
    }
};

PGconn* StatementPlans::plan = nullptr;

const int kSought = 54321;

TEST_F(StatementPlans, ParticipantSearchFindsItsRowThroughTheNameIndex) {
    LoggedStatement search =
        programSearch("jonas" + letters(kSought), "PETRAITIS" + letters(kSought));
    ASSERT_FALSE(search.text.empty());
    std::string explained = searchPlan(search);
    EXPECT_TRUE(readsIndex(explained, kNameIndex)) << search.text << "\n" << explained;
    EXPECT_EQ(explained.find("Seq Scan"), std::string::npos) << explained;
    EXPECT_NE(explained.find("(actual rows=1 loops=1)"), std::string::npos) << explained;
}

TEST_F(StatementPlans, UnsoldListingReadsOnlyTheUnsoldItemsThroughTheirIndex) {
    std::string declare = programUnsoldListing();
    ASSERT_FALSE(declare.empty());
    std::string explained = cursorPlan(declare);
    EXPECT_TRUE(readsIndex(explained, kUnsoldIndex)) << declare << "\n" << explained;
    EXPECT_EQ(explained.find("Seq Scan"), std::string::npos) << explained;
    EXPECT_NE(explained.find("(actual rows=" + std::to_string(kUnsold) + " loops=1)"),
              std::string::npos)
        << explained;
}

TEST_F(StatementPlans, ItemRemovalDeletesTheItemsBidsThroughTheirIndex) {
    LoggedStatement deletion = programBidDeletion(kSought);
    ASSERT_FALSE(deletion.text.empty());
    // Executed, so that the rows it met are counted, and rolled back.
    run(plan, "BEGIN");
    std::string explained =
        run(plan, "PREPARE removal AS " + deletion.text +
                      "; EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) EXECUTE removal (" +
                      literal(plan, deletion.parameters.at(0)) + ")");
    run(plan, "ROLLBACK");
    EXPECT_TRUE(readsIndex(explained, kBidsOfItemIndex)) << deletion.text << "\n" << explained;
    EXPECT_EQ(explained.find("Seq Scan"), std::string::npos) << explained;
    EXPECT_NE(explained.find("(actual rows=2 loops=1)"), std::string::npos) << explained;
}

TEST_F(StatementPlans, BidReportReadsTheParticipantsBidsThroughTheirIndex) {
    LoggedStatement report = programBidReport(kSought);
    ASSERT_FALSE(report.text.empty());
    const std::string kCursorFor = "cursor for ";
    const std::size_t query = report.text.find(kCursorFor);
    ASSERT_NE(query, std::string::npos) << report.text;
    std::string explained =
        run(plan, "PREPARE report AS " + report.text.substr(query + kCursorFor.size()) +
                      "; EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) EXECUTE report (" +
                      literal(plan, report.parameters.at(0)) + ")");
    run(plan, "DEALLOCATE report");
    EXPECT_TRUE(readsIndex(explained, kBidsOfParticipantIndex)) << report.text << "\n" << explained;
    EXPECT_EQ(explained.find("Seq Scan"), std::string::npos) << explained;
    // The two bids that the load gives every participant.
    EXPECT_NE(explained.find("(actual rows=2 loops=1)"), std::string::npos) << explained;
}

// The plans above depend on the index and the statement agreeing exactly:
// an index in another form, or the statement in another form, is not used,
// and the same check then fails. Each case changes one of them inside a
// transaction that is rolled back.
struct Drift {
    const char* what;
    bool search;              // the participant search, else the unsold listing
    const char* replacement;  // SQL that replaces the schema's index, or nullptr
    const char* from;         // the statement's text with `from` replaced by `to`
    const char* to;
};

const Drift kDrifts[] = {
    {"an index on lower-cased names", true,
     "CREATE INDEX drifted ON zekt4521.Dalyvis (lower(Pavarde), lower(Vardas))", nullptr, nullptr},
    {"an index in another collation than the columns'", true,
     "CREATE INDEX drifted ON zekt4521.Dalyvis (UPPER(Pavarde) COLLATE \"C\", UPPER(Vardas) "
     "COLLATE \"C\")",
     nullptr, nullptr},
    {"a statement comparing lower-cased names", true, nullptr, "UPPER", "lower"},
    {"an index of the items that are false, not of those that are not true", false,
     "CREATE INDEX drifted ON zekt4521.Daiktas (Daikto_id) WHERE Yra_parduotas = false", nullptr,
     nullptr},
};

TEST_F(StatementPlans, AnIndexOrStatementInAnotherFormIsNotUsed) {
    LoggedStatement search =
        programSearch("jonas" + letters(kSought), "petraitis" + letters(kSought));
    std::string declare = programUnsoldListing();
    ASSERT_FALSE(search.text.empty());
    ASSERT_FALSE(declare.empty());
    for (const Drift& drift : kDrifts) {
        SCOPED_TRACE(drift.what);
        LoggedStatement statement = search;
        std::string cursor = declare;
        std::string& text = drift.search ? statement.text : cursor;
        if (drift.from != nullptr) {
            for (std::size_t at = 0; (at = text.find(drift.from, at)) != std::string::npos;) {
                text.replace(at, std::string(drift.from).size(), drift.to);
                at += std::string(drift.to).size();
            }
        }
        const std::string index = drift.replacement != nullptr ? "drifted"
                                  : drift.search               ? kNameIndex
                                                               : kUnsoldIndex;
        run(plan, "BEGIN");
        if (drift.replacement != nullptr) {
            run(plan, std::string("DROP INDEX zekt4521.") +
                          (drift.search ? kNameIndex : kUnsoldIndex) + ";" + drift.replacement);
        }
        std::string planText;
        if (drift.search) {
            std::string arguments = literal(plan, statement.parameters.at(0)) + ", " +
                                    literal(plan, statement.parameters.at(1));
            planText =
                run(plan, "PREPARE drifted_search AS " + statement.text +
                              "; EXPLAIN (COSTS OFF) EXECUTE drifted_search (" + arguments + ")");
            run(plan, "DEALLOCATE drifted_search");
        } else {
            planText = run(plan, "EXPLAIN (COSTS OFF) " + cursor);
        }
        run(plan, "ROLLBACK");
        EXPECT_FALSE(readsIndex(planText, index)) << planText;
        EXPECT_NE(planText.find("Seq Scan"), std::string::npos) << planText;
    }
}

}  // namespace

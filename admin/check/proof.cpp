// The seven operations' statements as one session of the program would
// send them, each operation under a savepoint so that one that fails
// leaves the others their own verdict, and the whole rolled back.
//
// Every value is one the program could send: letters for names, a title
// with Lithuanian letters, whole numbers. Every result is read as the
// program reads it: an integer must be a plain numeral within 32 bits
// (else the program's SQLCODE is -204), no value may be NULL (-213), a
// single-row select must find one row (100, or -203 for more). The
// commit that ends each operation is stood in for by SET CONSTRAINTS ALL
// IMMEDIATE, which runs the checks a commit would.
#include "admin/check/proof.h"

#include <cctype>
#include <map>
#include <random>
#include <vector>

#include "admin/common/report.h"
#include "core/number.h"
#include "core/statements.h"

namespace admin {

namespace {

namespace st = statements;

using Params = std::vector<std::string>;

// The rows a listing reads at most; the program reads them all, and so
// does the proof up to here.
constexpr int kMaxListedRows = 1000000;

struct Proof {
    Proof(PGconn* session, WaitWatch& waits) : conn(session), watch(waits) {}
    PGconn* conn;
    WaitWatch& watch;
    ProofOutcome outcome;
    std::string why;    // why the operation under way fails
    bool stop = false;  // nothing more can be sent
    // What the earlier operations made for the later ones.
    std::string vardas = "Patikra", pavarde, title;
    std::string participantId, itemId, auctionId;
    // The item entered, by the ID its insert drew: a trigger may change
    // its title on the way in.
    std::string enteredItemId;
    bool sentInsert = false;           // the operation under way sent an insert
    std::map<std::string, int> drawn;  // identity values drawn, by what they number
};

// The price the proof's item is entered at, as the program sends its
// double ("%.15g" of a whole number): a plain one, as an operator types.
constexpr const char* kPrice = "300";

bool quietly(Proof& proof, const std::string& sql);

// How a result column travels: into a 32-bit integer or a 63-byte text.
enum Kind : char { Int = 'i', Text = 't' };

// The statement, shortened for a line of the report.
std::string quoted(const char* text) {
    std::string shown = text;
    if (shown.size() > 60) shown = shown.substr(0, 57) + "...";
    return "\"" + shown + "\"";
}

bool refused(Proof& proof, const char* text, const std::string& what, long sqlcode) {
    proof.why = "at " + quoted(text) + ": " + what +
                " (the program shows SQLCODE=" + std::to_string(sqlcode) + ")";
    return false;
}

// The values of one row as the program reads them into kinds.
bool readRow(Proof& proof, const char* text, const Sent& sent, std::size_t row,
             const std::string& kinds) {
    for (std::size_t i = 0; i < kinds.size() && i < sent.rows[row].size(); ++i) {
        if (sent.nulls[row][i])
            return refused(proof, text, "a NULL in column " + std::to_string(i + 1), -213);
        int value = 0;
        if (kinds[i] == Int && !core::toInt32(sent.rows[row][i], &value))
            return refused(proof, text,
                           "the value " + sent.rows[row][i] + " is not a whole number of 32 bits",
                           -204);
    }
    return true;
}

bool sent(Proof& proof, const char* text, const Params& params, Sent& out) {
    out = sendAsProgram(proof.conn, text, params, proof.watch);
    // An insert draws its ID before any check of the row; a missing right
    // refuses it before.
    if (text == st::kInsertParticipant || text == st::kInsertItem || text == st::kInsertBid)
        proof.sentInsert = proof.sentInsert || out.ok || out.sqlstate != "42501";
    if (out.ok) return true;
    if (out.sqlstate == "57014") proof.outcome.timedOut = proof.stop = true;
    if (out.sqlstate == "55P03") proof.outcome.lockTimedOut = proof.stop = true;
    if (PQstatus(proof.conn) != CONNECTION_OK) proof.outcome.connectionLost = proof.stop = true;
    // A reference's check locks the row it refers to as the table's owner,
    // which needs a right to UPDATE it: its refusal names the other table,
    // and the one right mends this operation and the table's line alike.
    const std::string::size_type denied = out.message.find("permission denied for table ");
    if (out.sqlstate == "42501" && denied != std::string::npos &&
        out.message.find("FOR KEY SHARE") != std::string::npos) {
        // "daiktas" as the table's line names it: "zekt4521.Daiktas"
        std::string table =
            out.message.substr(denied + 28, out.message.find(';', denied) - denied - 28);
        if (!table.empty()) table[0] = static_cast<char>(std::toupper(table[0]));
        table = "zekt4521." + table;
        return refused(proof, text,
                       "the reference's check, which locks the row it refers to in " + table +
                           " (FOR KEY SHARE) as the table's owner, is refused for want of a "
                           "right to UPDATE " +
                           table + "; the GRANT on that table's line below mends it",
                       -400);
    }
    return refused(proof, text, out.message, out.sqlstate == "23505" ? -403 : -400);
}

// A statement that must succeed and, for a write, change a row.
bool change(Proof& proof, const char* text, const Params& params, bool mustTouch = true) {
    Sent out;
    if (!sent(proof, text, params, out)) return false;
    if (mustTouch && out.affected == 0) return refused(proof, text, "no row changed", 100);
    return true;
}

// A single-row select: one row, read as kinds.
bool selectOne(Proof& proof, const char* text, const Params& params, const std::string& kinds,
               std::vector<std::string>& row) {
    Sent out;
    if (!sent(proof, text, params, out)) return false;
    if (out.rows.empty()) return refused(proof, text, "no row found", 100);
    if (out.rows.size() > 1) return refused(proof, text, "more than one row found", -203);
    if (!readRow(proof, text, out, 0, kinds)) return false;
    row = out.rows[0];
    return true;
}

// A cursor listing: declared, fetched to its end one row at a time, closed.
bool listing(Proof& proof, const char* declare, const char* fetch, const char* close,
             const Params& params, const std::string& kinds, Rows& rows) {
    Sent out;
    if (!sent(proof, declare, params, out)) return false;
    for (int count = 0; count < kMaxListedRows; ++count) {
        if (!sent(proof, fetch, {}, out)) return false;
        if (out.rows.empty()) break;
        if (!readRow(proof, fetch, out, 0, kinds)) return false;
        rows.push_back(out.rows[0]);
    }
    return sent(proof, close, {}, out);
}

// A text as the program holds it: at most 63 bytes, cut before a
// character that would not fit whole.
std::string asHeld(const std::string& text) {
    if (text.size() <= 63) return text;
    std::size_t end = 63;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The item that item entry made, as a listing shows it: by its ID where
// the insert's ID is known, else by its title.
std::string findEntered(const Proof& p, const Rows& items) {
    std::string found;
    for (const auto& row : items)
        if (p.enteredItemId.empty() ? asHeld(row[1]) == asHeld(p.title) : row[0] == p.enteredItemId)
            found = row[0];
    return found;
}

bool registration(Proof& p) { return change(p, st::kInsertParticipant, {p.vardas, p.pavarde}); }

bool search(Proof& p) {
    std::vector<std::string> row;
    if (!selectOne(p, st::kFindParticipant, {p.vardas, p.pavarde}, "i", row)) return false;
    p.participantId = row[0];
    return true;
}

// Auctions are made outside the program: without one, item entry has none
// to add an item to and renaming none to rename.
bool noAuction(Proof& p) {
    p.why =
        "there is no auction yet, and the program makes none: aukcionas-admin setup "
        "--auction NAME makes one";
    return false;
}

bool itemEntry(Proof& p) {
    Rows auctions;
    if (!listing(p, st::kDeclareAuctions, st::kFetchAuctions, st::kCloseAuctions, {}, "it",
                 auctions))
        return false;
    if (auctions.empty()) return noAuction(p);
    p.auctionId = auctions[0][0];
    if (!change(p, st::kInsertItem, {p.auctionId, p.title, kPrice})) return false;
    // The ID the insert drew, in this session; under a savepoint of its
    // own, since a table whose IDs come from elsewhere has none to name.
    Sent id;
    Savepoint entered([&p](const std::string& sql) { return quietly(p, sql); }, "entered");
    if (entered.made() &&
        sent(p, "SELECT currval(pg_get_serial_sequence('zekt4521.daiktas', 'daikto_id'))", {},
             id) &&
        id.rows.size() == 1) {
        p.enteredItemId = id.rows[0][0];
        entered.release();
    }
    return true;
}

bool bidEntry(Proof& p) {
    Rows items, participants;
    if (!listing(p, st::kDeclareUnsoldItems, st::kFetchUnsoldItems, st::kCloseUnsoldItems, {}, "it",
                 items))
        return false;
    p.itemId = findEntered(p, items);
    if (p.itemId.empty()) {
        // Not listed as unsold (a default that makes new items sold): the
        // operator may still type its ID, as found in the removal's list.
        Rows all;
        if (!listing(p, st::kDeclareItems, st::kFetchItems, st::kCloseItems, {}, "it", all))
            return false;
        p.itemId = findEntered(p, all);
    }
    if (p.itemId.empty()) {
        p.why = "the item just entered is not among the items";
        return false;
    }
    std::vector<std::string> item;
    if (!selectOne(p, st::kSelectItem, {p.itemId}, "ti", item) ||
        !listing(p, st::kDeclareParticipants, st::kFetchParticipants, st::kCloseParticipants, {},
                 "i", participants))
        return false;
    // Without the participant registered above, one from the listing, as
    // the operator would pick.
    if (p.participantId.empty() && !participants.empty()) p.participantId = participants[0][0];
    if (p.participantId.empty()) {
        p.why = "there is no participant to enter a bid for";
        return false;
    }
    return change(p, st::kInsertBid, {p.participantId, p.itemId, "150", "TRUE"}) &&
           change(p, st::kMarkItemSold, {p.itemId});
}

bool bidReport(Proof& p) {
    Rows bids;
    if (!listing(p, st::kDeclareBids, st::kFetchBids, st::kCloseBids, {p.participantId}, "ittiit",
                 bids))
        return false;
    for (const auto& row : bids)
        if (row[3] == p.itemId && row[4] == "150") return true;
    p.why = "the bid just entered is not in the participant's report";
    return false;
}

bool renaming(Proof& p) {
    Rows auctions;
    std::vector<std::string> name;
    if (!listing(p, st::kDeclareAuctions, st::kFetchAuctions, st::kCloseAuctions, {}, "it",
                 auctions))
        return false;
    if (auctions.empty()) return noAuction(p);
    // The name it has: nothing changes when the transaction ends.
    return selectOne(p, st::kSelectAuctionName, {auctions[0][0]}, "t", name) &&
           change(p, st::kRenameAuction, {asHeld(name[0]), auctions[0][0]});
}

bool removal(Proof& p) {
    Rows items;
    std::vector<std::string> count;
    if (!listing(p, st::kDeclareItems, st::kFetchItems, st::kCloseItems, {}, "it", items))
        return false;
    p.itemId = findEntered(p, items);
    if (p.itemId.empty()) {
        p.why = "the item just entered is not among the items";
        return false;
    }
    if (!selectOne(p, st::kCountItem, {p.itemId}, "i", count)) return false;
    if (count[0] != "1") {
        p.why = "the count of the item just entered is " + count[0];
        return false;
    }
    return change(p, st::kDeleteBidsOfItem, {p.itemId}, false) &&
           change(p, st::kDeleteItem, {p.itemId});
}

bool quietly(Proof& proof, const std::string& sql) {
    Sent out = sendAsProgram(proof.conn, sql.c_str(), {}, proof.watch);
    if (!out.ok && PQstatus(proof.conn) != CONNECTION_OK)
        proof.outcome.connectionLost = proof.stop = true;
    return out.ok;
}

struct Operation {
    const char* subject;
    bool (*run)(Proof&);
    const char* needs;  // the earlier operation whose row it works on; null: none
    // The table whose identity its insert draws from; null: it inserts nothing.
    bool IdentityRoom::*draws;
    const char* drawn;  // what one drawn value is, for the count of them
    // A later operation works on the rows it made: kept till the end.
    // Any other is undone as soon as it is proven, its locks with it.
    bool keep;
};

// In the order of the session: each works on what an earlier one made.
const Operation kOperations[] = {
    {"2 participant registration", registration, nullptr, &IdentityRoom::participants,
     "participant", true},
    {"6 participant search", search, "2 participant registration", nullptr, nullptr, false},
    {"3 item entry", itemEntry, nullptr, &IdentityRoom::items, "item", true},
    {"1 bid entry", bidEntry, "3 item entry", &IdentityRoom::bids, "bid", true},
    {"7 participant bid report", bidReport, "1 bid entry", nullptr, nullptr, false},
    {"5 auction renaming", renaming, nullptr, nullptr, nullptr, false},
    {"4 item removal", removal, "3 item entry", nullptr, nullptr, false},
};

enum class Verdict { Works, Fails, Spared };

// The program's operation under a savepoint: its work kept for the later
// operations when it works and they need it, undone when it fails.
Verdict prove(Proof& proof, const Operation& operation, Verdict need, const IdentityRoom& room) {
    const std::string subject = std::string("operation ") + operation.subject;
    if (proof.stop) {
        line(subject, "NOT TRIED: the statement before could not run (see above)");
        return Verdict::Fails;
    }
    if (need != Verdict::Works) {
        line(subject, std::string("NOT TRIED: it needs the row that operation ") + operation.needs +
                          (need == Verdict::Fails ? " could not make" : " did not make"));
        return need;
    }
    if (operation.draws != nullptr && !(room.*operation.draws)) {
        line(subject,
             "NOT TRIED: its insert would draw one of the last values of an identity or "
             "sequence (see below), which check does not spend");
        return Verdict::Spared;
    }
    proof.why.clear();
    Savepoint savepoint([&proof](const std::string& sql) { return quietly(proof, sql); }, "proof");
    bool works = savepoint.made() && operation.run(proof);
    // The commit's own checks, those deferred to it.
    if (works && !change(proof, "SET CONSTRAINTS ALL IMMEDIATE", {}, false)) works = false;
    if (operation.drawn != nullptr && proof.sentInsert) ++proof.drawn[operation.drawn];
    proof.sentInsert = false;
    if (works) {
        if (operation.keep) savepoint.release();
        line(subject, "works (its statements ran as zekt4521, rolled back)");
        return Verdict::Works;
    }
    // "FAILS at "statement": why", or "FAILS: why" for what no one statement says.
    const bool atStatement = proof.why.compare(0, 3, "at ") == 0;
    line(subject, (atStatement ? "FAILS " : "FAILS: ") +
                      (proof.why.empty() ? std::string("see above") : proof.why));
    return Verdict::Fails;
}

// A bid for a participant, and an item for an auction, that do not exist:
// stored only where the references are not enforced. The IDs are ones no
// identity gives, so that no other session's new row can be the one
// referred to, and given with the row, so that no identity value is drawn.
constexpr const char* kBidWithoutParticipant =
    "insert into zekt4521 . Kainos_siulymai ( Siulymo_id , Dalyvio_id , Daikto_id , Suma , "
    "Yra_laimetojas ) overriding system value values ( -1 , -1 , $1 , 150 , 'FALSE' )";
constexpr const char* kItemWithoutAuction =
    "insert into zekt4521 . Daiktas ( Daikto_id , Aukciono_id , Pavadinimas , Kaina ) "
    "overriding system value values ( -1 , -1 , $1 , 300 )";

void tryReferences(Proof& p) {
    if (p.stop || p.itemId.empty()) return;
    Sent out;
    const Savepoint::Send send = [&p](const std::string& sql) { return quietly(p, sql); };
    if (Savepoint reference(send, "reference"); reference.made())
        p.outcome.bidWithoutParticipantStored =
            sent(p, kBidWithoutParticipant, {p.itemId}, out) && out.affected > 0 &&
            change(p, "SET CONSTRAINTS ALL IMMEDIATE", {}, false);
    if (Savepoint reference(send, "reference"); reference.made())
        p.outcome.itemWithoutAuctionStored = sent(p, kItemWithoutAuction, {p.title}, out) &&
                                             out.affected > 0 &&
                                             change(p, "SET CONSTRAINTS ALL IMMEDIATE", {}, false);
}

// "1 participant, 1 item and 1 bid"
std::string drawnText(const std::map<std::string, int>& drawn) {
    std::string text;
    std::size_t left = drawn.size();
    for (const auto& [what, count] : drawn) {
        text += std::to_string(count) + " " + what + " ID" + (count == 1 ? "" : "s");
        --left;
        text += left > 1 ? ", " : left == 1 ? " and " : "";
    }
    return text;
}

std::string randomLetters(int count) {
    std::random_device device;
    std::uniform_int_distribution<int> letter(0, 25);
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('a' + letter(device));
    return text;
}

}  // namespace

ProofOutcome proveOperations(PGconn* conn, WaitWatch& watch, const ProofBounds& bounds,
                             const IdentityRoom& room) {
    Proof proof(conn, watch);
    const std::string mark = randomLetters(8);
    proof.pavarde = "Aukcionasadmin" + mark;
    proof.title = "Patikra ąžuolinė " + mark;
    // Read committed whatever the role's default: the statements do not
    // depend on it, and a proof that fails with another session's
    // serialization conflict would judge that session, not the program.
    if (!quietly(proof, "BEGIN ISOLATION LEVEL READ COMMITTED") ||
        !quietly(proof, "SET LOCAL statement_timeout = '" + bounds.statementTimeout + "'") ||
        !quietly(proof, "SET LOCAL lock_timeout = '" + bounds.lockTimeout + "'")) {
        line("operations", "NOT TRIED: the transaction for the proof cannot begin: " +
                               oneLine(PQerrorMessage(conn)));
        quietly(proof, "ROLLBACK");
        proof.outcome.allWork = false;
        return proof.outcome;
    }
    std::vector<std::pair<std::string, Verdict>> verdicts;
    for (const Operation& operation : kOperations) {
        Verdict need = Verdict::Works;
        for (const auto& [subject, verdict] : verdicts)
            if (operation.needs != nullptr && subject == operation.needs) need = verdict;
        const Verdict verdict = prove(proof, operation, need, room);
        verdicts.emplace_back(operation.subject, verdict);
        if (verdict == Verdict::Fails) proof.outcome.allWork = false;
        if (operation.run == bidEntry && verdict == Verdict::Works) tryReferences(proof);
    }
    quietly(proof, "ROLLBACK");
    if (!proof.drawn.empty())
        line("identity values", "the proof drew " + drawnText(proof.drawn) +
                                    ", which its rollback does not give back (check --monitor "
                                    "draws none)");
    return proof.outcome;
}

}  // namespace admin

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

#include <climits>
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
    long long greatestParticipant = 0, greatestAuction = 0;
};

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
    if (out.ok) return true;
    if (out.sqlstate == "57014") proof.outcome.timedOut = proof.stop = true;
    if (out.sqlstate == "55P03") proof.outcome.lockTimedOut = proof.stop = true;
    if (PQstatus(proof.conn) != CONNECTION_OK) proof.outcome.connectionLost = proof.stop = true;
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

long long greatest(const Rows& rows) {
    long long most = 0;
    for (const auto& row : rows) most = std::max(most, std::stoll(row[0]));
    return most;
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
    p.greatestAuction = greatest(auctions);
    if (auctions.empty()) return noAuction(p);
    p.auctionId = auctions[0][0];
    // The price as the program sends its double: "%.15g" of a whole number.
    return change(p, st::kInsertItem, {p.auctionId, p.title, "100"});
}

bool bidEntry(Proof& p) {
    Rows items, participants;
    if (!listing(p, st::kDeclareUnsoldItems, st::kFetchUnsoldItems, st::kCloseUnsoldItems, {}, "it",
                 items))
        return false;
    for (const auto& row : items)
        if (asHeld(row[1]) == asHeld(p.title)) p.itemId = row[0];
    if (p.itemId.empty()) {
        // Not listed as unsold (a default that makes new items sold): the
        // operator may still type its ID, as found in the removal's list.
        Rows all;
        if (!listing(p, st::kDeclareItems, st::kFetchItems, st::kCloseItems, {}, "it", all))
            return false;
        for (const auto& row : all)
            if (asHeld(row[1]) == asHeld(p.title)) p.itemId = row[0];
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
    p.greatestParticipant = greatest(participants);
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
    p.itemId.clear();
    for (const auto& row : items)
        if (asHeld(row[1]) == asHeld(p.title)) p.itemId = row[0];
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

struct Operation {
    const char* subject;
    bool (*run)(Proof&);
    const char* needs;  // the earlier operation whose row it works on; null: none
};

// In the order of the session: each works on what an earlier one made.
const Operation kOperations[] = {
    {"2 participant registration", registration, nullptr},
    {"6 participant search", search, "2 participant registration"},
    {"3 item entry", itemEntry, nullptr},
    {"1 bid entry", bidEntry, "3 item entry"},
    {"7 participant bid report", bidReport, "1 bid entry"},
    {"5 auction renaming", renaming, nullptr},
    {"4 item removal", removal, "3 item entry"},
};

bool quietly(Proof& proof, const std::string& sql) {
    Sent out = sendAsProgram(proof.conn, sql.c_str(), {}, proof.watch);
    if (!out.ok && PQstatus(proof.conn) != CONNECTION_OK)
        proof.outcome.connectionLost = proof.stop = true;
    return out.ok;
}

enum class Verdict { Works, Fails };

// The program's operation under a savepoint: its work kept for the later
// operations when it works, undone when it fails.
Verdict prove(Proof& proof, const Operation& operation, Verdict need) {
    const std::string subject = std::string("operation ") + operation.subject;
    if (proof.stop) {
        line(subject, "NOT TRIED: the statement before could not run (see above)");
        return Verdict::Fails;
    }
    if (need == Verdict::Fails) {
        line(subject, std::string("NOT TRIED: it needs the row that operation ") + operation.needs +
                          " could not make");
        return Verdict::Fails;
    }
    proof.why.clear();
    Savepoint savepoint([&proof](const std::string& sql) { return quietly(proof, sql); }, "proof");
    bool works = savepoint.made() && operation.run(proof);
    // The commit's own checks, those deferred to it.
    if (works && !change(proof, "SET CONSTRAINTS ALL IMMEDIATE", {}, false)) works = false;
    if (works) {
        savepoint.release();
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
// stored only where the references are not enforced.
void tryReferences(Proof& p) {
    if (p.stop || p.itemId.empty() || p.greatestParticipant >= INT_MAX ||
        p.greatestAuction >= INT_MAX)
        return;
    Sent out;
    const Savepoint::Send send = [&p](const std::string& sql) { return quietly(p, sql); };
    if (Savepoint reference(send, "reference"); reference.made())
        p.outcome.bidWithoutParticipantStored =
            sent(p, st::kInsertBid,
                 {std::to_string(p.greatestParticipant + 1), p.itemId, "150", "FALSE"}, out) &&
            out.affected > 0 && change(p, "SET CONSTRAINTS ALL IMMEDIATE", {}, false);
    if (Savepoint reference(send, "reference"); reference.made())
        p.outcome.itemWithoutAuctionStored =
            sent(p, st::kInsertItem, {std::to_string(p.greatestAuction + 1), p.title, "100"},
                 out) &&
            out.affected > 0 && change(p, "SET CONSTRAINTS ALL IMMEDIATE", {}, false);
}

std::string randomLetters(int count) {
    std::random_device device;
    std::uniform_int_distribution<int> letter(0, 25);
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('a' + letter(device));
    return text;
}

}  // namespace

ProofOutcome proveOperations(PGconn* conn, WaitWatch& watch, const ProofBounds& bounds) {
    Proof proof(conn, watch);
    const std::string mark = randomLetters(8);
    proof.pavarde = "Aukcionasadmin" + mark;
    proof.title = "Patikra ąžuolinė " + mark;
    if (!quietly(proof, "BEGIN") ||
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
        const Verdict verdict = prove(proof, operation, need);
        verdicts.emplace_back(operation.subject, verdict);
        if (verdict == Verdict::Fails) proof.outcome.allWork = false;
        if (operation.run == bidEntry && verdict == Verdict::Works) tryReferences(proof);
    }
    quietly(proof, "ROLLBACK");
    return proof.outcome;
}

}  // namespace admin

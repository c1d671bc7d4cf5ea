// Many operators at once: starts one program per operator against the same
// server and answers each program's prompts as an operator would, with a
// generated series of operations (seeded, so a run can be repeated) aimed at
// the few items that are new at that moment. Every transcript is kept.
// Afterwards it checks the database against what each program reported:
// every success stored, every failure not, no bid without its item and
// participant, no winning bid for an unsold item, each kind of change that
// was tried many times done at least once, every program ended with status
// 0 in time. It prints the figures of the run.
//
// operators_driver PROGRAM WORK_FOLDER PORT CONNINFO OPERATORS OPERATIONS SEED SECONDS
//
// WORK_FOLDER holds password.txt; the transcripts go to
// WORK_FOLDER/operator-NN.out. CONNINFO reaches the database as its owner
// or superuser, for the checks. The database starts with auctions 1 and 2,
// items 1 to 6, participants 1 to 12 and no bids.
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/texts.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program's texts, from the tests' one catalogue of them; the success
// messages without their newline, as they are looked for in a transcript.
std::string withoutNewline(const std::string& line) { return line.substr(0, line.size() - 1); }

const std::string& kMenu = testing_support::kMenu;
const std::string kPrompt = kMenu.substr(kMenu.rfind('\n') + 1);
const std::string& kConnected = testing_support::kConnected;

const std::string kBidEntered = withoutNewline(testing_support::kBidEntered);
const std::string kMarkedSold = withoutNewline(testing_support::kSoldLine);
const std::string kRegistered = withoutNewline(testing_support::kRegistered);
const std::string kItemEntered = withoutNewline(testing_support::kItemEntered);
const std::string kItemRemoved = withoutNewline(testing_support::kRemoved);

constexpr int kFixtureItems = 6;
constexpr int kFixtureParticipants = 12;
constexpr int kWindow = 8;  // items aimed at, at any moment

enum class Kind { Bid, Registration, ItemEntry, Removal, Search, Report };

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Bid: return "bid";
        case Kind::Registration: return "registration";
        case Kind::ItemEntry: return "item entry";
        case Kind::Removal: return "removal";
        case Kind::Search: return "search";
        case Kind::Report: return "report";
    }
    return "?";
}

struct Step {
    std::string expect;  // the prompt to wait for
    std::string send;    // the answer, typed once it is shown
};

struct Operation {
    Kind kind;
    int item = 0, amount = 0, participant = 0, auction = 0;
    bool winning = false;
    std::string first, last, title;
    std::vector<Step> steps;
    // What happened.
    bool done = false;
    std::string output;  // from the choice to the next menu
    double seconds = 0;
};

struct Operator {
    int number = 0;
    testing_support::Child child;  // its standard error goes to a file
    std::string transcript;
    std::vector<Operation> operations;
    std::size_t current = 0;  // operation
    std::size_t step = 0;     // its next step; 0: waiting for the menu
    std::size_t scan = 0;     // transcript position already searched
    std::size_t opStart = 0;
    Clock::time_point opStarted;
    bool quitSent = false, exited = false;
    int status = -1;
};

// Digits as letters, for names that the program takes (letters only).
std::string letters(int n) {
    std::string digits = std::to_string(n), out;
    for (char c : digits) out += static_cast<char>('a' + (c - '0'));
    return out;
}

std::string firstName(int op) { return "Op" + letters(op); }
std::string lastName(int index) { return "Nr" + letters(index); }
int bidAmount(int op, int index) { return 100000 + op * 1000 + index; }

// The generated series of one operator. Item IDs aimed at move on with the
// run, as the operators' item entries add new ones.
std::vector<Operation> generate(int op, int operators, int count, unsigned seed) {
    std::mt19937 rng(seed * 1000003u + static_cast<unsigned>(op));
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<Operation> ops;
    for (int i = 0; i < count; ++i) {
        Operation o;
        const int base = 1 + operators * i * 15 / 100 * 3 / 4;
        const int roll = pick(100);
        const std::string menu = kPrompt;
        if (roll < 45) {
            o.kind = Kind::Bid;
            o.item = base + pick(kWindow);
            o.amount = bidAmount(op, i);
            o.participant = pick(100) < 3 ? 99 : 1 + pick(kFixtureParticipants);
            o.winning = roll < 12;
            o.steps = {{menu, "1\n"},
                       {"Įveskite Daikto ID iš sąrašo: ", std::to_string(o.item) + "\n"},
                       {"Įveskite Sumą: ", std::to_string(o.amount) + "\n"},
                       {"Įveskite Dalyvio ID: ", std::to_string(o.participant) + "\n"},
                       {"(Taip/Ne): ", o.winning ? "Taip\n" : "Ne\n"}};
        } else if (roll < 60) {
            o.kind = Kind::Registration;
            o.first = firstName(op);
            o.last = lastName(i);
            o.steps = {{menu, "2\n"},
                       {"Įveskite dalyvio vardą: ", o.first + "\n"},
                       {"Įveskite dalyvio pavardę: ", o.last + "\n"}};
        } else if (roll < 75) {
            o.kind = Kind::ItemEntry;
            o.title = "Daiktas " + std::to_string(op) + "-" + std::to_string(i);
            o.amount = 1 + pick(1000);
            o.auction = pick(100) < 3 ? 9 : 1 + pick(2);
            o.steps = {{menu, "3\n"},
                       {"Įveskite Daikto pavadinimą: ", o.title + "\n"},
                       {"Įveskite Pradinę Daikto kainą: ", std::to_string(o.amount) + "\n"},
                       {"Įveskite Aukciono ID, kuriam priklauso šis Daiktas: ",
                        std::to_string(o.auction) + "\n"}};
        } else if (roll < 79) {
            o.kind = Kind::Removal;
            o.item = base + pick(kWindow);
            o.steps = {
                {menu, "4\n"},
                {"Iveskite Daikto ID, kuri norite pasalinti: ", std::to_string(o.item) + "\n"}};
        } else if (roll < 90) {
            o.kind = Kind::Search;
            // One's own registration, or someone else's, earlier in the
            // run; perhaps not made, or not yet.
            int index = pick(i + 1);
            o.first = firstName(op);
            for (int back = i - 1; back >= 0 && pick(2) == 0; --back)
                if (ops[static_cast<std::size_t>(back)].kind == Kind::Registration) index = back;
            if (pick(2) == 0) o.first = firstName(pick(operators));
            o.last = lastName(index);
            o.steps = {{menu, "6\n"},
                       {"Įveskite dalyvio vardą: ", o.first + "\n"},
                       {"Įveskite dalyvio pavardę: ", o.last + "\n"}};
        } else {
            o.kind = Kind::Report;
            o.participant = 1 + pick(kFixtureParticipants);
            o.steps = {{menu, "7\n"},
                       {"Įveskite dalyvio ID: ", std::to_string(o.participant) + "\n"}};
        }
        ops.push_back(o);
    }
    return ops;
}

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void sendTo(Operator& p, const std::string& bytes) {
    if (p.child.in < 0) return;
    // A program that died has closed its end; its status tells.
    if (write(p.child.in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        testing_support::closeFd(p.child.in);
    }
}

// Answers whatever the program has asked so far.
void advance(Operator& p) {
    for (;;) {
        if (p.quitSent) return;
        const std::size_t menuAt = p.transcript.find(kPrompt, p.scan);
        if (p.current == p.operations.size()) {
            if (menuAt == std::string::npos) return;
            sendTo(p, "0\n");
            testing_support::closeFd(p.child.in);
            p.quitSent = true;
            return;
        }
        Operation& o = p.operations[p.current];
        if (p.step == 0) {
            if (menuAt == std::string::npos) return;
            p.scan = menuAt + kPrompt.size();
            p.opStart = p.scan;
            p.opStarted = Clock::now();
            sendTo(p, o.steps[0].send);
            p.step = 1;
            continue;
        }
        const std::size_t expectAt = p.step < o.steps.size()
                                         ? p.transcript.find(o.steps[p.step].expect, p.scan)
                                         : std::string::npos;
        if (expectAt != std::string::npos && (menuAt == std::string::npos || expectAt < menuAt)) {
            p.scan = expectAt + o.steps[p.step].expect.size();
            sendTo(p, o.steps[p.step].send);
            ++p.step;
            continue;
        }
        if (menuAt == std::string::npos) return;
        // The menu again: the operation is over, whichever step it reached.
        const std::size_t blockAt = menuAt + kPrompt.size() - kMenu.size();
        o.seconds = since(p.opStarted);
        o.output = p.transcript.substr(p.opStart, blockAt - p.opStart);
        o.done = p.transcript.compare(blockAt, kMenu.size(), kMenu) == 0;
        p.scan = menuAt;  // the next operation starts at this menu
        ++p.current;
        p.step = 0;
    }
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The message of a change that worked; null for the operations that only read.
const char* successOf(Kind kind) {
    switch (kind) {
        case Kind::Bid: return kBidEntered.c_str();
        case Kind::Registration: return kRegistered.c_str();
        case Kind::ItemEntry: return kItemEntered.c_str();
        case Kind::Removal: return kItemRemoved.c_str();
        case Kind::Search:
        case Kind::Report: return nullptr;
    }
    return nullptr;
}

// The operation's message: its last line, after any prompt on that line.
std::string message(const Operation& o) {
    std::string text = o.output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::string line =
        text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    const std::size_t prompt = line.rfind(": ");
    if (prompt != std::string::npos) line = line.substr(prompt + 2);
    if (o.kind == Kind::Search && !contains(line, "nerastas") && !contains(line, "SQLCODE"))
        return "(the participant listed)";
    if (o.kind == Kind::Report && !contains(line, "SQLCODE")) return "(the bids listed)";
    // "Daiktas su ID 17 neegzistuoja." counts as one message whatever the
    // ID, and a search's message whatever the names.
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\'') {
            quoted = !quoted;
            out += quoted ? "'…" : "'";
        } else if (quoted) {
            continue;
        } else if (line[i] >= '0' && line[i] <= '9' && i >= 3 &&
                   line.compare(i - 3, 3, "ID ") == 0) {
            out += "N";
            while (i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

// The item listing that a removal shows before its prompt: ID to title.
std::map<int, std::string> listedItems(const std::string& output) {
    std::map<int, std::string> items;
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(at, end - at);
        if (line.size() > 16 && line[0] >= '0' && line[0] <= '9') {
            const int id = std::atoi(line.c_str());
            std::string title = line.substr(16);
            while (!title.empty() && title.back() == ' ') title.pop_back();
            items[id] = title;
        }
        at = end + 1;
    }
    return items;
}

struct Database {
    PGconn* conn = nullptr;
    std::vector<std::vector<std::string>> rows(const std::string& query) {
        std::vector<std::vector<std::string>> out;
        PGresult* result = PQexec(conn, query.c_str());
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            std::fprintf(stderr, "query failed: %s: %s", query.c_str(), PQerrorMessage(conn));
            std::exit(2);
        }
        for (int r = 0; r < PQntuples(result); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < PQnfields(result); ++c) row.push_back(PQgetvalue(result, r, c));
            out.push_back(row);
        }
        PQclear(result);
        return out;
    }
};

int failures = 0;

void failed(const std::string& what) {
    if (++failures <= 30) std::printf("FAILED: %s\n", what.c_str());
}

std::string where(const Operator& p, std::size_t i) {
    return "operator " + std::to_string(p.number) + " operation " + std::to_string(i) + " (" +
           kindName(p.operations[i].kind) + ")";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr,
                     "usage: operators_driver PROGRAM WORK_FOLDER PORT CONNINFO OPERATORS "
                     "OPERATIONS SEED SECONDS\n");
        return 2;
    }
    const std::string program = argv[1], work = argv[2], port = argv[3], conninfo = argv[4];
    const int operatorCount = std::atoi(argv[5]), operationCount = std::atoi(argv[6]);
    const unsigned seed = static_cast<unsigned>(std::strtoul(argv[7], nullptr, 10));
    const double limit = std::atof(argv[8]);
    signal(SIGPIPE, SIG_IGN);
    std::printf("seed %u: %d operators, %d operations each\n", seed, operatorCount, operationCount);

    std::vector<Operator> operators(static_cast<std::size_t>(operatorCount));
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < operatorCount; ++n) {
        Operator& p = operators[static_cast<std::size_t>(n)];
        p.number = n;
        p.operations = generate(n, operatorCount, operationCount, seed);
        const testing_support::ChildCommand command = {
            {program},
            {"HOME=" + work + "/home", "PGPORT=" + port},
            work,
            work + "/operator-" + std::to_string(n) + ".err"};
        if (!testing_support::startChild(command, p.child)) return 2;
    }

    // Every program's output, answered as it comes, until all have ended.
    std::size_t running = operators.size();
    bool timedOut = false;
    while (running > 0) {
        if (since(start) > limit) {
            timedOut = true;
            break;
        }
        std::vector<pollfd> fds;
        std::vector<Operator*> owners;
        for (Operator& p : operators) {
            if (p.child.out >= 0) {
                fds.push_back({p.child.out, POLLIN, 0});
                owners.push_back(&p);
            }
        }
        if (fds.empty()) break;
        poll(fds.data(), fds.size(), 200);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            Operator& p = *owners[i];
            if (testing_support::readSome(p.child.out, p.transcript)) {
                advance(p);
            } else {
                p.status = testing_support::waitForExit(p.child.pid);
                p.exited = true;
                --running;
            }
        }
    }
    const double elapsed = since(start);
    if (timedOut) {
        failed("the programs did not all end within " + std::to_string(limit) + " s");
        for (Operator& p : operators) {
            if (!p.exited) {
                kill(p.child.pid, SIGKILL);
                testing_support::waitForExit(p.child.pid);
            }
        }
    }
    for (const Operator& p : operators) {
        const std::string path = work + "/operator-" + std::to_string(p.number) + ".out";
        if (FILE* file = std::fopen(path.c_str(), "w")) {
            std::fwrite(p.transcript.data(), 1, p.transcript.size(), file);
            std::fclose(file);
        }
        if (p.transcript.compare(0, kConnected.size(), kConnected) != 0)
            failed("operator " + std::to_string(p.number) + " did not connect");
        if (!p.exited || p.status != 0)
            failed("operator " + std::to_string(p.number) + " ended with status " +
                   std::to_string(p.status));
        for (std::size_t i = 0; i < p.operations.size(); ++i)
            if (!p.operations[i].done) failed(where(p, i) + " did not come back to the menu");
    }

    // What each program reported, against what the database holds.
    Database db;
    db.conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(db.conn) != CONNECTION_OK) {
        std::fprintf(stderr, "no connection for the checks: %s", PQerrorMessage(db.conn));
        return 2;
    }
    std::map<int, std::vector<std::string>> bidsByAmount;
    for (auto& r : db.rows("SELECT Suma, Dalyvio_id, Daikto_id, Yra_laimetojas, Siulymo_id "
                           "FROM zekt4521.Kainos_siulymai")) {
        if (bidsByAmount.count(std::atoi(r[0].c_str())) != 0) failed("two bids of amount " + r[0]);
        bidsByAmount[std::atoi(r[0].c_str())] = r;
    }
    std::map<int, std::vector<std::string>> items;
    std::multiset<std::string> itemTitles;
    for (auto& r : db.rows("SELECT Daikto_id, Pavadinimas, Yra_parduotas FROM zekt4521.Daiktas")) {
        items[std::atoi(r[0].c_str())] = r;
        itemTitles.insert(r[1]);
    }
    std::multiset<std::string> names;
    for (auto& r :
         db.rows("SELECT Vardas || ' ' || Pavarde FROM zekt4521.Dalyvis WHERE Dalyvio_id > " +
                 std::to_string(kFixtureParticipants)))
        names.insert(r[0]);

    // Items removed with success: their IDs, and their titles where the
    // removal's own listing showed them.
    std::set<int> removed;
    std::set<std::string> removedTitles;
    int removedUnlisted = 0;
    for (const Operator& p : operators)
        for (const Operation& o : p.operations)
            if (o.kind == Kind::Removal && contains(o.output, kItemRemoved)) {
                removed.insert(o.item);
                const auto listed = listedItems(o.output);
                if (listed.count(o.item) != 0)
                    removedTitles.insert(listed.at(o.item));
                else
                    ++removedUnlisted;
            }

    std::map<std::string, int> outcomes;
    std::set<int> reportedBids;
    std::multiset<std::string> reportedNames, reportedTitles;
    double slowest = 0;
    std::string slowestWhat;
    int operationsRun = 0;
    // Per kind of change: how many ran, and how many were reported done.
    std::map<Kind, std::pair<int, int>> changes;
    for (const Operator& p : operators) {
        for (std::size_t i = 0; i < p.operations.size(); ++i) {
            const Operation& o = p.operations[i];
            if (!o.done) continue;
            ++operationsRun;
            if (const char* success = successOf(o.kind)) {
                ++changes[o.kind].first;
                if (contains(o.output, success)) ++changes[o.kind].second;
            }
            ++outcomes[std::string(kindName(o.kind)) + (o.winning ? " (winning)" : "") + ": " +
                       message(o)];
            if (o.seconds > slowest) {
                slowest = o.seconds;
                slowestWhat = where(p, i) + ": " + message(o);
            }
            switch (o.kind) {
                case Kind::Bid: {
                    const bool entered = contains(o.output, kBidEntered);
                    const auto row = bidsByAmount.find(o.amount);
                    if (!entered || removed.count(o.item) != 0) {
                        if (row != bidsByAmount.end())
                            failed(where(p, i) + ": a bid stored for \"" + message(o) + "\"");
                        break;
                    }
                    reportedBids.insert(o.amount);
                    if (o.winning && !contains(o.output, kMarkedSold))
                        failed(where(p, i) + ": a winning bid entered without the sold mark");
                    if (row == bidsByAmount.end()) {
                        failed(where(p, i) + ": a bid reported entered is not stored");
                        break;
                    }
                    const auto& r = row->second;
                    if (r[1] != std::to_string(o.participant) || r[2] != std::to_string(o.item) ||
                        r[3] != (o.winning ? "t" : "f"))
                        failed(where(p, i) + ": the stored bid differs");
                    if (o.winning && (items.count(o.item) == 0 || items[o.item][2] != "t"))
                        failed(where(p, i) + ": the item of a winning bid is not marked sold");
                    break;
                }
                case Kind::Registration:
                    if (contains(o.output, kRegistered))
                        reportedNames.insert(o.first + " " + o.last);
                    else if (names.count(o.first + " " + o.last) != 0)
                        failed(where(p, i) + ": a participant stored for \"" + message(o) + "\"");
                    break;
                case Kind::ItemEntry:
                    if (contains(o.output, kItemEntered))
                        reportedTitles.insert(o.title);
                    else if (itemTitles.count(o.title) != 0)
                        failed(where(p, i) + ": an item stored for \"" + message(o) + "\"");
                    break;
                case Kind::Removal:
                    if (contains(o.output, kItemRemoved)) {
                        if (items.count(o.item) != 0)
                            failed(where(p, i) + ": the removed item is there");
                        for (const auto& bid : bidsByAmount)
                            if (bid.second[2] == std::to_string(o.item))
                                failed(where(p, i) + ": a bid of the removed item is there");
                    }
                    break;
                case Kind::Search:
                case Kind::Report: break;
            }
        }
    }
    // Everything refused stores nothing, and the comparisons above would
    // pass: a kind of change tried many times must have worked at least once.
    for (const auto& [kind, counts] : changes)
        if (counts.first >= 20 && counts.second == 0)
            failed(std::string("not one ") + kindName(kind) + " of " +
                   std::to_string(counts.first) + " reported done");
    // Nothing stored that no program reported.
    for (const auto& bid : bidsByAmount)
        if (reportedBids.count(bid.first) == 0)
            failed("bid " + bid.second[4] + " that no one entered");
    if (names != reportedNames) failed("the participants stored are not the ones registered");
    std::multiset<std::string> entered;
    for (const auto& item : items)
        if (item.first > kFixtureItems) entered.insert(item.second[1]);
    for (const std::string& title : reportedTitles) {
        if (entered.count(title) == 1) continue;
        if (entered.count(title) == 0 && removedTitles.count(title) != 0) continue;
        if (entered.count(title) == 0 && removedUnlisted-- > 0) continue;
        failed("item \"" + title + "\" reported entered is stored " +
               std::to_string(entered.count(title)) + " times");
    }
    for (const std::string& title : entered)
        if (reportedTitles.count(title) == 0) failed("item \"" + title + "\" that no one entered");
    // The database's own view.
    if (db.rows("SELECT 1 FROM zekt4521.Kainos_siulymai K LEFT JOIN zekt4521.Daiktas D USING "
                "(Daikto_id)"
                " LEFT JOIN zekt4521.Dalyvis P USING (Dalyvio_id)"
                " WHERE D.Daikto_id IS NULL OR P.Dalyvio_id IS NULL")
            .size() != 0)
        failed("a bid without its item or participant");
    if (db.rows("SELECT 1 FROM zekt4521.Kainos_siulymai K JOIN zekt4521.Daiktas D USING (Daikto_id)"
                " WHERE K.Yra_laimetojas AND NOT D.Yra_parduotas")
            .size() != 0)
        failed("a winning bid for an unsold item");
    PQfinish(db.conn);

    std::vector<std::pair<int, std::string>> sorted;
    for (const auto& outcome : outcomes) sorted.push_back({outcome.second, outcome.first});
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf(
        "%d operators, %d operations in %.1f s; stored: %zu bids, %zu new participants, "
        "%zu new items\n",
        operatorCount, operationsRun, elapsed, bidsByAmount.size(), names.size(), entered.size());
    std::printf("outcomes by message:\n");
    for (const auto& outcome : sorted)
        std::printf("%7d  %s\n", outcome.first, outcome.second.c_str());
    std::printf("slowest operation: %.3f s, %s\n", slowest, slowestWhat.c_str());
    if (failures > 0) {
        std::printf("%d check(s) failed (seed %u)\n", failures, seed);
        return 1;
    }
    std::printf("every check passed\n");
    return 0;
}

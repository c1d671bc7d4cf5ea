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
//                  [crowd LABEL PAUSE]
//
// WORK_FOLDER holds password.txt; the transcripts go to
// WORK_FOLDER/operator-NN.out. CONNINFO reaches the database as its owner
// or superuser, for the checks. The database starts with auctions 1 and 2,
// items 1 to 6, participants 1 to 12 and no bids.
//
// With "crowd", every operator runs the same working session instead
// (OPERATIONS is ignored): three registrations, two item entries, five bids
// (every other one on the 20 items that all operators share, the rest on
// an item of its own, one of the five winning), a search for its first
// registration and a report, each after a pause of up to PAUSE seconds.
// The database then starts with items 1 to 20 + OPERATORS (item 21 + n is
// operator n's own). Every operation must succeed: a refused connection or
// any SQLCODE below 0 fails the run. It prints one line of figures, LABEL
// first: refused operators, errors, reported rows lost or stored twice, the
// answers' times, bid entry's listings' time per row, and the wall time.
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

int fixtureItems = 6;
constexpr int kFixtureParticipants = 12;
constexpr int kCrowdShared = 20;  // items every operator of a crowd bids on
constexpr int kWindow = 8;        // items aimed at, at any moment
// Longer than any prompt looked for, in bytes.
constexpr std::size_t kLongestPrompt = 256;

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
    std::string expect;    // the prompt to wait for
    std::string send;      // the answer, typed once it is shown
    bool listing = false;  // its reply lists rows, which are timed
};

struct Operation {
    Kind kind;
    int item = 0, amount = 0, participant = 0, auction = 0;
    bool winning = false;
    std::string first, last, title;
    std::vector<Step> steps;
    // What happened.
    double pause = 0;  // seconds at the menu before the choice
    bool done = false;
    std::string output;  // from the choice to the next menu
    double seconds = 0;
};

struct Operator {
    int number = 0;
    testing_support::Child child;  // its standard error goes to a file
    std::string transcript;
    std::vector<Operation> operations;
    std::size_t current = 0;   // operation
    std::size_t step = 0;      // its next step; 0: waiting for the menu
    std::size_t scan = 0;      // transcript position already searched
    std::size_t searched = 0;  // and where no prompt can begin before
    std::size_t opStart = 0;
    Clock::time_point opStarted;
    Clock::time_point sentAt;    // the last answer
    Clock::time_point choiceAt;  // when the pause at the menu ends
    bool pausing = false;
    bool quitSent = false, exited = false;
    int status = -1;
};

// The times the programs took to answer, in seconds: every answer's until
// the next prompt or the menu, and bid entry's listings, whole and per row.
struct Timings {
    std::vector<double> answers, listings, rows;
};
Timings timings;

// Digits as letters, for names that the program takes (letters only).
std::string letters(int n) {
    std::string digits = std::to_string(n), out;
    for (char c : digits) out += static_cast<char>('a' + (c - '0'));
    return out;
}

std::string firstName(int op) { return "Op" + letters(op); }
std::string lastName(int index) { return "Nr" + letters(index); }
int bidAmount(int op, int index) { return 100000 + op * 1000 + index; }

// The generator of one operator's series: its random numbers, drawn in
// one fixed order so that a seed repeats the run.
struct Generator {
    std::mt19937 rng;
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
};

// The choice lists the unsold items and the amount every participant.
void bidSteps(Operation& o) {
    o.steps = {{kPrompt, "1\n", true},
               {"Įveskite Daikto ID iš sąrašo: ", std::to_string(o.item) + "\n"},
               {"Įveskite Sumą: ", std::to_string(o.amount) + "\n", true},
               {"Įveskite Dalyvio ID: ", std::to_string(o.participant) + "\n"},
               {"(Taip/Ne): ", o.winning ? "Taip\n" : "Ne\n"}};
}

Operation bid(Generator& g, int op, int i, int base, int roll) {
    Operation o;
    o.kind = Kind::Bid;
    o.item = base + g.pick(kWindow);
    o.amount = bidAmount(op, i);
    o.participant = g.pick(100) < 3 ? 99 : 1 + g.pick(kFixtureParticipants);
    o.winning = roll < 12;
    bidSteps(o);
    return o;
}

Operation registration(int op, int i) {
    Operation o;
    o.kind = Kind::Registration;
    o.first = firstName(op);
    o.last = lastName(i);
    o.steps = {{kPrompt, "2\n"},
               {"Įveskite dalyvio vardą: ", o.first + "\n"},
               {"Įveskite dalyvio pavardę: ", o.last + "\n"}};
    return o;
}

Operation itemEntry(Generator& g, int op, int i) {
    Operation o;
    o.kind = Kind::ItemEntry;
    o.title = "Daiktas " + std::to_string(op) + "-" + std::to_string(i);
    o.amount = 1 + g.pick(1000);
    o.auction = g.pick(100) < 3 ? 9 : 1 + g.pick(2);
    o.steps = {
        {kPrompt, "3\n"},
        {"Įveskite Daikto pavadinimą: ", o.title + "\n"},
        {"Įveskite Pradinę Daikto kainą: ", std::to_string(o.amount) + "\n"},
        {"Įveskite Aukciono ID, kuriam priklauso šis Daiktas: ", std::to_string(o.auction) + "\n"}};
    return o;
}

Operation removal(Generator& g, int base) {
    Operation o;
    o.kind = Kind::Removal;
    o.item = base + g.pick(kWindow);
    o.steps = {{kPrompt, "4\n"},
               {"Iveskite Daikto ID, kuri norite pasalinti: ", std::to_string(o.item) + "\n"}};
    return o;
}

// One's own registration, or someone else's, earlier in the run; perhaps
// not made, or not yet.
Operation search(Generator& g, int op, int operators, int i, const std::vector<Operation>& ops) {
    Operation o;
    o.kind = Kind::Search;
    int index = g.pick(i + 1);
    o.first = firstName(op);
    for (int back = i - 1; back >= 0 && g.pick(2) == 0; --back)
        if (ops[static_cast<std::size_t>(back)].kind == Kind::Registration) index = back;
    if (g.pick(2) == 0) o.first = firstName(g.pick(operators));
    o.last = lastName(index);
    o.steps = {{kPrompt, "6\n"},
               {"Įveskite dalyvio vardą: ", o.first + "\n"},
               {"Įveskite dalyvio pavardę: ", o.last + "\n"}};
    return o;
}

Operation report(Generator& g) {
    Operation o;
    o.kind = Kind::Report;
    o.participant = 1 + g.pick(kFixtureParticipants);
    o.steps = {{kPrompt, "7\n"}, {"Įveskite dalyvio ID: ", std::to_string(o.participant) + "\n"}};
    return o;
}

// The generated series of one operator. Item IDs aimed at move on with the
// run, as the operators' item entries add new ones.
std::vector<Operation> generate(int op, int operators, int count, unsigned seed) {
    Generator g{std::mt19937(seed * 1000003u + static_cast<unsigned>(op))};
    std::vector<Operation> ops;
    ops.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int base = 1 + operators * i * 15 / 100 * 3 / 4;
        const int roll = g.pick(100);
        if (roll < 45)
            ops.push_back(bid(g, op, i, base, roll));
        else if (roll < 60)
            ops.push_back(registration(op, i));
        else if (roll < 75)
            ops.push_back(itemEntry(g, op, i));
        else if (roll < 79)
            ops.push_back(removal(g, base));
        else if (roll < 90)
            ops.push_back(search(g, op, operators, i, ops));
        else
            ops.push_back(report(g));
    }
    return ops;
}

// A crowd operator's working session, the same for every operator but for
// its names, items and amounts.
std::vector<Operation> generateCrowd(int op, unsigned seed, double pause) {
    Generator g{std::mt19937(seed * 1000003u + static_cast<unsigned>(op))};
    std::vector<Operation> ops;
    ops.reserve(12);
    for (int i = 0; i < 3; ++i) ops.push_back(registration(op, i));
    for (int i = 3; i < 5; ++i) {
        Operation o;
        o.kind = Kind::ItemEntry;
        o.title = "Daiktas " + std::to_string(op) + "-" + std::to_string(i);
        o.amount = 1 + g.pick(1000);
        o.auction = 1;
        o.steps = {{kPrompt, "3\n"},
                   {"Įveskite Daikto pavadinimą: ", o.title + "\n"},
                   {"Įveskite Pradinę Daikto kainą: ", std::to_string(o.amount) + "\n"},
                   {"Įveskite Aukciono ID, kuriam priklauso šis Daiktas: ", "1\n"}};
        ops.push_back(o);
    }
    const int winning = g.pick(5);
    for (int b = 0; b < 5; ++b) {
        Operation o;
        o.kind = Kind::Bid;
        o.item = b % 2 == 0 ? 1 + g.pick(kCrowdShared) : kCrowdShared + 1 + op;
        o.amount = bidAmount(op, 5 + b);
        o.participant = 1 + g.pick(kFixtureParticipants);
        o.winning = b == winning;
        bidSteps(o);
        ops.push_back(o);
    }
    Operation search;
    search.kind = Kind::Search;
    search.first = firstName(op);
    search.last = lastName(0);
    search.steps = {{kPrompt, "6\n"},
                    {"Įveskite dalyvio vardą: ", search.first + "\n"},
                    {"Įveskite dalyvio pavardę: ", search.last + "\n"}};
    ops.push_back(search);
    ops.push_back(report(g));
    for (Operation& o : ops) o.pause = pause * g.pick(1001) / 1000.0;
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

// The rows of a listing in the transcript between two positions: its lines
// that begin with a digit.
int listedRows(const std::string& transcript, std::size_t from, std::size_t to) {
    int rows = 0;
    for (std::size_t at = transcript.find('\n', from); at != std::string::npos && at + 1 < to;
         at = transcript.find('\n', at + 1))
        if (transcript[at + 1] >= '0' && transcript[at + 1] <= '9') ++rows;
    return rows;
}

// The reply to the last answer has come, up to position `at`.
void answered(Operator& p, const Step& step, std::size_t at) {
    const double seconds = since(p.sentAt);
    timings.answers.push_back(seconds);
    if (!step.listing) return;
    timings.listings.push_back(seconds);
    const int rows = listedRows(p.transcript, p.scan, at);
    if (rows > 0) timings.rows.push_back(seconds / rows);
}

void answer(Operator& p, const std::string& bytes) {
    p.sentAt = Clock::now();
    sendTo(p, bytes);
}

// Whether the operator's pause at the menu before the operation's choice
// is over; the first call begins it.
bool pauseOver(Operator& p, const Operation& o) {
    if (!p.pausing) {
        p.pausing = true;
        p.choiceAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(o.pause));
    }
    if (Clock::now() < p.choiceAt) return false;
    p.pausing = false;
    return true;
}

// Answers whatever the program has asked so far; a choice waits for its
// operation's pause at the menu, which the caller comes back for.
void advance(Operator& p) {
    // A listing comes a row or a few at a time; what was searched already
    // is not searched again, or each read would cost the whole listing.
    const auto searched = [&p] {
        p.searched = std::max(p.transcript.size(), kLongestPrompt) - kLongestPrompt;
    };
    for (;;) {
        if (p.quitSent) return;
        const std::size_t from = std::max(p.scan, p.searched);
        const std::size_t menuAt = p.transcript.find(kPrompt, from);
        if (p.current == p.operations.size()) {
            if (menuAt == std::string::npos) return searched();
            sendTo(p, "0\n");
            testing_support::closeFd(p.child.in);
            p.quitSent = true;
            return;
        }
        Operation& o = p.operations[p.current];
        if (p.step == 0) {
            if (menuAt == std::string::npos) return searched();
            if (!pauseOver(p, o)) return;
            p.scan = menuAt + kPrompt.size();
            p.opStart = p.scan;
            p.opStarted = Clock::now();
            answer(p, o.steps[0].send);
            p.step = 1;
            continue;
        }
        const std::size_t expectAt = p.step < o.steps.size()
                                         ? p.transcript.find(o.steps[p.step].expect, from)
                                         : std::string::npos;
        if (expectAt != std::string::npos && (menuAt == std::string::npos || expectAt < menuAt)) {
            answered(p, o.steps[p.step - 1], expectAt);
            p.scan = expectAt + o.steps[p.step].expect.size();
            answer(p, o.steps[p.step].send);
            ++p.step;
            continue;
        }
        if (menuAt == std::string::npos) return searched();
        // The menu again: the operation is over, whichever step it reached.
        const std::size_t blockAt = menuAt + kPrompt.size() - kMenu.size();
        answered(p, o.steps[p.step - 1], blockAt);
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
            row.reserve(static_cast<std::size_t>(PQnfields(result)));
            for (int c = 0; c < PQnfields(result); ++c) row.push_back(PQgetvalue(result, r, c));
            out.push_back(row);
        }
        PQclear(result);
        return out;
    }
};

int failures = 0;
// Rows that a program reported stored and the database lacks, or holds
// twice.
int lost = 0, doubled = 0;
// Programs that did not connect, and operations that reported a negative
// SQLCODE.
int refused = 0, errors = 0;

void failed(const std::string& what) {
    if (++failures <= 30) std::printf("FAILED: %s\n", what.c_str());
}

std::string where(const Operator& p, std::size_t i) {
    return "operator " + std::to_string(p.number) + " operation " + std::to_string(i) + " (" +
           kindName(p.operations[i].kind) + ")";
}

// The command line.
struct Options {
    std::string program, work, port, conninfo;
    int operators = 0, operations = 0;
    unsigned seed = 0;
    double limit = 0;  // seconds
    bool crowd = false;
    std::string label;
    double pause = 0;  // seconds, at most, before each choice of a crowd
};

bool parseArguments(int argc, char** argv, Options& options) {
    if (argc != 9 && !(argc == 12 && std::string(argv[9]) == "crowd")) {
        std::fprintf(stderr,
                     "usage: operators_driver PROGRAM WORK_FOLDER PORT CONNINFO OPERATORS "
                     "OPERATIONS SEED SECONDS [crowd LABEL PAUSE]\n");
        return false;
    }
    if (argc == 12) {
        options.crowd = true;
        options.label = argv[10];
        options.pause = std::atof(argv[11]);
    }
    if (options.crowd) fixtureItems = kCrowdShared + std::atoi(argv[5]);
    options.program = argv[1];
    options.work = argv[2];
    options.port = argv[3];
    options.conninfo = argv[4];
    options.operators = std::atoi(argv[5]);
    options.operations = std::atoi(argv[6]);
    options.seed = static_cast<unsigned>(std::strtoul(argv[7], nullptr, 10));
    options.limit = std::atof(argv[8]);
    return true;
}

// One program per operator, each with its generated series.
bool startOperators(const Options& options, std::vector<Operator>& operators) {
    for (int n = 0; n < options.operators; ++n) {
        Operator& p = operators[static_cast<std::size_t>(n)];
        p.number = n;
        p.operations = options.crowd
                           ? generateCrowd(n, options.seed, options.pause)
                           : generate(n, options.operators, options.operations, options.seed);
        const testing_support::ChildCommand command = {
            {options.program},
            {"HOME=" + options.work + "/home", "PGPORT=" + options.port},
            options.work,
            options.work + "/operator-" + std::to_string(n) + ".err"};
        if (!testing_support::startChild(command, p.child)) return false;
    }
    return true;
}

// The programs' outputs to wait for, and their owners; the time by which
// to look again, when the first pause at a menu ends or else soon.
Clock::time_point watched(std::vector<Operator>& operators, std::vector<pollfd>& fds,
                          std::vector<Operator*>& owners) {
    Clock::time_point wake = Clock::now() + std::chrono::milliseconds(200);
    for (Operator& p : operators) {
        if (p.child.out >= 0) {
            fds.push_back({p.child.out, POLLIN, 0});
            owners.push_back(&p);
        }
        if (p.pausing) wake = std::min(wake, p.choiceAt);
    }
    return wake;
}

// Every program's output, answered as it comes, and each choice made once
// its pause is over, until all have ended or the time is up; false when it
// is.
bool answerUntilAllEnded(std::vector<Operator>& operators, Clock::time_point start, double limit) {
    std::size_t running = operators.size();
    while (running > 0) {
        if (since(start) > limit) return false;
        std::vector<pollfd> fds;
        std::vector<Operator*> owners;
        const Clock::time_point wake = watched(operators, fds, owners);
        if (fds.empty()) break;
        const auto waitMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
        poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(waitMs, 0) + 1));
        for (Operator& p : operators)
            if (p.pausing && Clock::now() >= p.choiceAt) advance(p);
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
    return true;
}

void killUnended(std::vector<Operator>& operators) {
    for (Operator& p : operators) {
        if (!p.exited) {
            kill(p.child.pid, SIGKILL);
            testing_support::waitForExit(p.child.pid);
        }
    }
}

// Each transcript kept in the work folder, and each program connected,
// ended with status 0 and came back to the menu after every operation.
void keepAndCheckTranscripts(const std::vector<Operator>& operators, const std::string& work) {
    for (const Operator& p : operators) {
        const std::string path = work + "/operator-" + std::to_string(p.number) + ".out";
        if (FILE* file = std::fopen(path.c_str(), "w")) {
            std::fwrite(p.transcript.data(), 1, p.transcript.size(), file);
            std::fclose(file);
        }
        if (p.transcript.compare(0, kConnected.size(), kConnected) != 0) {
            ++refused;
            failed("operator " + std::to_string(p.number) + " did not connect");
        }
        if (!p.exited || p.status != 0)
            failed("operator " + std::to_string(p.number) + " ended with status " +
                   std::to_string(p.status));
        for (std::size_t i = 0; i < p.operations.size(); ++i)
            if (!p.operations[i].done) failed(where(p, i) + " did not come back to the menu");
    }
}

// What the database holds after the run.
struct Stored {
    std::map<int, std::vector<std::string>> bidsByAmount;
    std::map<int, std::vector<std::string>> items;
    std::multiset<std::string> itemTitles;
    std::multiset<std::string> names;  // of the participants registered in the run
};

Stored readStored(Database& db) {
    Stored stored;
    for (auto& r : db.rows("SELECT Suma, Dalyvio_id, Daikto_id, Yra_laimetojas, Siulymo_id "
                           "FROM zekt4521.Kainos_siulymai")) {
        if (stored.bidsByAmount.count(std::atoi(r[0].c_str())) != 0) {
            ++doubled;
            failed("two bids of amount " + r[0]);
        }
        stored.bidsByAmount[std::atoi(r[0].c_str())] = r;
    }
    for (auto& r : db.rows("SELECT Daikto_id, Pavadinimas, Yra_parduotas FROM zekt4521.Daiktas")) {
        stored.items[std::atoi(r[0].c_str())] = r;
        stored.itemTitles.insert(r[1]);
    }
    for (auto& r :
         db.rows("SELECT Vardas || ' ' || Pavarde FROM zekt4521.Dalyvis WHERE Dalyvio_id > " +
                 std::to_string(kFixtureParticipants)))
        stored.names.insert(r[0]);
    return stored;
}

// Items removed with success: their IDs, and their titles where the
// removal's own listing showed them.
struct Removals {
    std::set<int> items;
    std::set<std::string> titles;
    int unlisted = 0;
};

Removals successfulRemovals(const std::vector<Operator>& operators) {
    Removals removals;
    for (const Operator& p : operators)
        for (const Operation& o : p.operations)
            if (o.kind == Kind::Removal && contains(o.output, kItemRemoved)) {
                removals.items.insert(o.item);
                const auto listed = listedItems(o.output);
                if (listed.count(o.item) != 0)
                    removals.titles.insert(listed.at(o.item));
                else
                    ++removals.unlisted;
            }
    return removals;
}

// What the programs reported, summed over every operation.
struct Reported {
    std::map<std::string, int> outcomes;  // by kind and message
    std::set<int> bids;                   // by amount
    std::multiset<std::string> names, titles;
    double slowest = 0;
    std::string slowestWhat;
    int operationsRun = 0;
    // Per kind of change: how many ran, and how many were reported done.
    std::map<Kind, std::pair<int, int>> changes;
};

void checkBid(const Operator& p, std::size_t i, const Stored& stored, const Removals& removals,
              Reported& reported) {
    const Operation& o = p.operations[i];
    const bool entered = contains(o.output, kBidEntered);
    const auto row = stored.bidsByAmount.find(o.amount);
    if (!entered || removals.items.count(o.item) != 0) {
        if (row != stored.bidsByAmount.end())
            failed(where(p, i) + ": a bid stored for \"" + message(o) + "\"");
        return;
    }
    reported.bids.insert(o.amount);
    if (o.winning && !contains(o.output, kMarkedSold))
        failed(where(p, i) + ": a winning bid entered without the sold mark");
    if (row == stored.bidsByAmount.end()) {
        ++lost;
        failed(where(p, i) + ": a bid reported entered is not stored");
        return;
    }
    const auto& r = row->second;
    if (r[1] != std::to_string(o.participant) || r[2] != std::to_string(o.item) ||
        r[3] != (o.winning ? "t" : "f"))
        failed(where(p, i) + ": the stored bid differs");
    const auto item = stored.items.find(o.item);
    if (o.winning && (item == stored.items.end() || item->second[2] != "t"))
        failed(where(p, i) + ": the item of a winning bid is not marked sold");
}

void checkRemoval(const Operator& p, std::size_t i, const Stored& stored) {
    const Operation& o = p.operations[i];
    if (!contains(o.output, kItemRemoved)) return;
    if (stored.items.count(o.item) != 0) failed(where(p, i) + ": the removed item is there");
    for (const auto& bid : stored.bidsByAmount)
        if (bid.second[2] == std::to_string(o.item))
            failed(where(p, i) + ": a bid of the removed item is there");
}

// One operation that came back to the menu: its outcome counted, and what
// it reported held against the database.
void checkOperation(const Operator& p, std::size_t i, const Stored& stored,
                    const Removals& removals, Reported& reported, bool crowd) {
    const Operation& o = p.operations[i];
    ++reported.operationsRun;
    if (contains(o.output, "SQLCODE=-")) {
        ++errors;
        // A crowd's sessions meet no failure of their own making.
        if (crowd) failed(where(p, i) + ": " + message(o));
    } else if (crowd && successOf(o.kind) != nullptr && !contains(o.output, successOf(o.kind))) {
        failed(where(p, i) + ": " + message(o));
    }
    if (const char* success = successOf(o.kind)) {
        ++reported.changes[o.kind].first;
        if (contains(o.output, success)) ++reported.changes[o.kind].second;
    }
    ++reported.outcomes[std::string(kindName(o.kind)) + (o.winning ? " (winning)" : "") + ": " +
                        message(o)];
    if (o.seconds > reported.slowest) {
        reported.slowest = o.seconds;
        reported.slowestWhat = where(p, i) + ": " + message(o);
    }
    switch (o.kind) {
        case Kind::Bid: checkBid(p, i, stored, removals, reported); break;
        case Kind::Registration:
            if (contains(o.output, kRegistered))
                reported.names.insert(o.first + " " + o.last);
            else if (stored.names.count(o.first + " " + o.last) != 0)
                failed(where(p, i) + ": a participant stored for \"" + message(o) + "\"");
            break;
        case Kind::ItemEntry:
            if (contains(o.output, kItemEntered))
                reported.titles.insert(o.title);
            else if (stored.itemTitles.count(o.title) != 0)
                failed(where(p, i) + ": an item stored for \"" + message(o) + "\"");
            break;
        case Kind::Removal: checkRemoval(p, i, stored); break;
        case Kind::Search:
        case Kind::Report: break;
    }
}

// The items entered in the run that are still there, by title.
std::multiset<std::string> enteredTitles(const Stored& stored) {
    std::multiset<std::string> entered;
    for (const auto& item : stored.items)
        if (item.first > fixtureItems) entered.insert(item.second[1]);
    return entered;
}

// The participants registered are the ones stored, each once.
void checkNames(const Stored& stored, const Reported& reported) {
    if (stored.names != reported.names)
        failed("the participants stored are not the ones registered");
    for (const std::string& name : reported.names) {
        if (stored.names.count(name) == 0) ++lost;
        if (stored.names.count(name) > 1) ++doubled;
    }
}

// Nothing stored that no program reported, and everything reported stored
// (unless removed since).
void checkNothingUnreported(const Stored& stored, Removals removals, const Reported& reported) {
    // Everything refused stores nothing, and the comparisons above would
    // pass: a kind of change tried many times must have worked at least once.
    for (const auto& [kind, counts] : reported.changes)
        if (counts.first >= 20 && counts.second == 0)
            failed(std::string("not one ") + kindName(kind) + " of " +
                   std::to_string(counts.first) + " reported done");
    for (const auto& bid : stored.bidsByAmount)
        if (reported.bids.count(bid.first) == 0)
            failed("bid " + bid.second[4] + " that no one entered");
    checkNames(stored, reported);
    const std::multiset<std::string> entered = enteredTitles(stored);
    for (const std::string& title : reported.titles) {
        if (entered.count(title) == 1) continue;
        if (entered.count(title) == 0 && removals.titles.count(title) != 0) continue;
        if (entered.count(title) == 0 && removals.unlisted-- > 0) continue;
        ++(entered.count(title) == 0 ? lost : doubled);
        failed("item \"" + title + "\" reported entered is stored " +
               std::to_string(entered.count(title)) + " times");
    }
    for (const std::string& title : entered)
        if (reported.titles.count(title) == 0) failed("item \"" + title + "\" that no one entered");
}

// The database's own view: no bid without its item or participant, no
// winning bid for an unsold item.
void checkReferences(Database& db) {
    if (!db.rows("SELECT 1 FROM zekt4521.Kainos_siulymai K LEFT JOIN zekt4521.Daiktas D USING "
                 "(Daikto_id)"
                 " LEFT JOIN zekt4521.Dalyvis P USING (Dalyvio_id)"
                 " WHERE D.Daikto_id IS NULL OR P.Dalyvio_id IS NULL")
             .empty())
        failed("a bid without its item or participant");
    if (!db.rows("SELECT 1 FROM zekt4521.Kainos_siulymai K JOIN zekt4521.Daiktas D USING "
                 "(Daikto_id)"
                 " WHERE K.Yra_laimetojas AND NOT D.Yra_parduotas")
             .empty())
        failed("a winning bid for an unsold item");
}

// The value below which the given share of the values lie (nearest rank).
double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(share * static_cast<double>(values.size()));
    return values[std::min(rank, values.size() - 1)];
}

void printCrowdFigures(const Options& options, double elapsed) {
    std::printf(
        "crowd %s: %d operators, %d refused, %d errors, %d lost, %d doubled; answer p50/p99 "
        "%.1f/%.1f ms; listing row p50/p99 %.0f/%.0f us (a listing p50/p99 %.0f/%.0f ms); "
        "wall %.1f s\n",
        options.label.c_str(), options.operators, refused, errors, lost, doubled,
        percentile(timings.answers, 0.5) * 1e3, percentile(timings.answers, 0.99) * 1e3,
        percentile(timings.rows, 0.5) * 1e6, percentile(timings.rows, 0.99) * 1e6,
        percentile(timings.listings, 0.5) * 1e3, percentile(timings.listings, 0.99) * 1e3, elapsed);
}

void printFigures(const Options& options, double elapsed, const Stored& stored,
                  const Reported& reported) {
    std::vector<std::pair<int, std::string>> sorted;
    sorted.reserve(reported.outcomes.size());
    for (const auto& outcome : reported.outcomes)
        sorted.emplace_back(outcome.second, outcome.first);
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf(
        "%d operators, %d operations in %.1f s; stored: %zu bids, %zu new participants, "
        "%zu new items\n",
        options.operators, reported.operationsRun, elapsed, stored.bidsByAmount.size(),
        stored.names.size(), enteredTitles(stored).size());
    std::printf("outcomes by message:\n");
    for (const auto& outcome : sorted)
        std::printf("%7d  %s\n", outcome.first, outcome.second.c_str());
    std::printf("slowest operation: %.3f s, %s\n", reported.slowest, reported.slowestWhat.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseArguments(argc, argv, options)) return 2;
    signal(SIGPIPE, SIG_IGN);
    std::printf("seed %u: %d operators, %d operations each\n", options.seed, options.operators,
                options.operations);

    std::vector<Operator> operators(static_cast<std::size_t>(options.operators));
    const Clock::time_point start = Clock::now();
    if (!startOperators(options, operators)) return 2;
    const bool allEnded = answerUntilAllEnded(operators, start, options.limit);
    const double elapsed = since(start);
    if (!allEnded) {
        failed("the programs did not all end within " + std::to_string(options.limit) + " s");
        killUnended(operators);
    }
    keepAndCheckTranscripts(operators, options.work);

    // What each program reported, against what the database holds.
    Database db;
    db.conn = PQconnectdb(options.conninfo.c_str());
    if (PQstatus(db.conn) != CONNECTION_OK) {
        std::fprintf(stderr, "no connection for the checks: %s", PQerrorMessage(db.conn));
        return 2;
    }
    const Stored stored = readStored(db);
    const Removals removals = successfulRemovals(operators);
    Reported reported;
    for (const Operator& p : operators)
        for (std::size_t i = 0; i < p.operations.size(); ++i)
            if (p.operations[i].done)
                checkOperation(p, i, stored, removals, reported, options.crowd);
    checkNothingUnreported(stored, removals, reported);
    checkReferences(db);
    PQfinish(db.conn);

    printFigures(options, elapsed, stored, reported);
    if (options.crowd) printCrowdFigures(options, elapsed);
    if (failures > 0) {
        std::printf("%d check(s) failed (seed %u)\n", failures, options.seed);
        return 1;
    }
    std::printf("every check passed\n");
    return 0;
}
